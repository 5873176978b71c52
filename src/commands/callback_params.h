// The result of one command, turned into the reply by the host's callback.
#pragma once

#include <functional>
#include <string>

namespace orvo {

struct CallbackParams {
  explicit CallbackParams(std::string command_id_in) : command_id(std::move(command_id_in)) {}

  std::string command_id;
  bool success = true;
  std::string message;
  std::string description;
};

// Completion callback supplied by the host; called exactly once per command,
// on the command's thread.
using CommandCallback = std::function<void(const CallbackParams&)>;

}  // namespace orvo
