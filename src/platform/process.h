// Runs a helper program (certificate picker, password prompt) as a child
// process: an argument vector handed to the program as is, never through a
// shell. The child never sees this process's stdin or stdout, which carry the
// browser's messages.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/secure_buffer.h"

namespace orvo {

class ProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProcessResult {
  int exit_code = -1;  // exit status, or 128 + signal number when killed
  SecureString out;    // everything the child wrote on stdout (may be a secret)
  std::string err;     // stderr, at most a few KiB
};

// RunProcess starts argv[0] (looked up in PATH when it has no "/") with the
// arguments argv[1..], stdin from /dev/null, and waits for it to end. Raises
// ProcessError when the program cannot be started.
ProcessResult RunProcess(const std::vector<std::string>& argv);

}  // namespace orvo
