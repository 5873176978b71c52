/*
 * Turns a message's command type into a command object by walking a fixed table of prefixes and
 * calling the factory of the row that matches. The factories are instantiations of one template,
 * so the lookup needs to know nothing of the concrete classes. The table is built on the first
 * call and then shared by later ones.
 */
#include "host/command_table.h"

#include <stdexcept>
#include <string>

#include "commands/assinar_evento.h"
#include "commands/consulta_lote.h"
#include "commands/descompactar_sagres_validador.h"
#include "commands/transmissao_eventos.h"

namespace orvo {
namespace {

// Gives each class the one signature a row's function pointer needs; Command must be constructible
// from these two arguments.
template <class Command>
std::unique_ptr<ComunicacaoEsocial> Make(const AppMessage& message, CommandCallback callback) {
  return std::make_unique<Command>(message, std::move(callback));
}

}  // namespace

const std::vector<CommandRow>& CommandTable() {
  // Rows are tried in this order. A command type without a row is refused as
  // invalid.
  static const std::vector<CommandRow> kRows = {
      {"transmitir_eventos_", &Make<TransmissaoEventos>},
      {"consultar_protocolo_", &Make<processos::ConsultaLote>},
      {"assinar_eventos_", &Make<AssinarEvento>},
      {"descompactar_sagres_validador_", &Make<DescompactarSagresValidador>},
  };
  return kRows;
}

std::unique_ptr<ComunicacaoEsocial> CreateCommand(const AppMessage& message, CommandCallback callback,
                                                  std::string_view version) {
  for (const CommandRow& row : CommandTable()) {
    // With version "1", "assinar_eventos_1" picks the third row, while "assinar_eventos_" or
    // "assinar_eventos_12" matches none and reaches the throw.
    if (message.command_type == std::string(row.prefix) + std::string(version)) {
      return row.create(message, std::move(callback));
    }
  }
  throw std::runtime_error("Comando inválido: " + message.command_type);
}

}  // namespace orvo
