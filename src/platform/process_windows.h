// Windows only: how RunProcess hands an argument vector to a program, which
// on Windows receives one command line and splits it again with the C
// runtime's rules.
#pragma once

#ifdef _WIN32

#include <string>
#include <vector>

namespace orvo {

// CommandLine joins argv (UTF-8) into the UTF-16 command line that the C
// runtime's parser (and CommandLineToArgvW) splits back into exactly argv:
// arguments with blanks or quotes are quoted, and the backslashes before a
// quote are doubled. The program name, argv[0], is quoted when it has
// blanks; it cannot hold a quote.
std::wstring CommandLine(const std::vector<std::string>& argv);

}  // namespace orvo

#endif  // _WIN32
