// Dispatch from a message's command_type to the command class that serves it.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "commands/comunicacao_esocial.h"

namespace orvo {

using CommandFactory = std::unique_ptr<ComunicacaoEsocial> (*)(const AppMessage&, CommandCallback);

struct CommandRow {
  const char* prefix;  // command_type without the version suffix
  CommandFactory create;
};

// CommandTable returns the rows in the order they are tried.
const std::vector<CommandRow>& CommandTable();

// CreateCommand builds the command whose prefix + version equals the message's
// command_type exactly (case-sensitive). No match raises std::runtime_error
// "Comando inválido: <command_type>".
std::unique_ptr<ComunicacaoEsocial> CreateCommand(const AppMessage& message, CommandCallback callback,
                                                  std::string_view version);

}  // namespace orvo
