// Runs one of the project's Python tools (tools/...) as a child process for a
// test: its standard input is a pipe whose end tells the tool to stop, its
// first line of output is a JSON "ready" object, and the process is ended
// (input closed, SIGTERM, waited for) when the object dies.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvo::testing {

class ToolProcess {
 public:
  // Starts python3 with `args` (the script, then its arguments) and waits up
  // to a minute for the ready line. Throws std::runtime_error naming `what`
  // when the tool does not come up.
  ToolProcess(const std::string& what, const std::vector<std::string>& args);
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  const nlohmann::json& ready() const { return ready_; }

 private:
  void Stop();

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  nlohmann::json ready_;
};

}  // namespace orvo::testing
