// The host: reads framed command messages, refuses bad ones, starts the
// command chosen by command_type and ends the run after the first reply.
//
// One run serves one command. The registry of running commands is touched by
// the main thread only; replies go through the StdioChannel, which writes the
// first one (cut to the browser's size limit) and drops any later one. A command still working when the run
// ends (a refused second message) is allowed to finish before the process
// exits, its reply suppressed.
#pragma once

namespace orvo {

// RunHost serves one run on the process's standard input and output;
// returns the exit status.
int RunHost();

}  // namespace orvo
