// Support subcommands run from a terminal (`native.app.orvo --version`,
// `certificados`, ...). Any other first argument starts the host, since
// browsers pass their own arguments (origin, manifest path, parent window).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvo {

struct SupportCommand {
  const char* name;                                  // first argument that selects it
  const char* usage;                                 // one line for --help
  int (*run)(const std::vector<std::string>& args);  // args after the name; returns the exit status
};

const std::vector<SupportCommand>& SupportCommands();

// RunSupportCli runs the subcommand named by argv[1] and returns its exit
// status, or nothing when argv[1] names none (the host should start).
std::optional<int> RunSupportCli(int argc, char** argv);

}  // namespace orvo
