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
  const char* synopsis;                              // the arguments, for --help
  const char* description;                           // what it does, for --help
  int (*run)(const std::vector<std::string>& args);  // args after the name; returns the exit status
};

const std::vector<SupportCommand>& SupportCommands();

// HelpText returns the text of --help: each synopsis with its description in
// one aligned column (on the next line, indented, after a long synopsis).
std::string HelpText();

// RunSupportCli runs the subcommand named by argv[1] and returns its exit
// status, or nothing when argv[1] names none (the host should start).
std::optional<int> RunSupportCli(int argc, char** argv);

}  // namespace orvo
