/*
 * Reads the arguments and the document for the one-event subcommands, and names the event by
 * detecting its type and version and looking both up in the event table.
 */
#include "host/cli_evento.h"

#include <stdexcept>

#include "esocial/conversao_esocial.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"

namespace orvo {

bool LerArgumentos(const std::vector<std::string>& args, const std::string& opcao, std::string& entrada,
                   std::string& valor) {
  for (size_t i = 0; i < args.size(); ++i) {
    // An option that is repeated after a non-empty value, or comes last without one, matches
    // neither branch and is rejected.
    if (args[i] == opcao && i + 1 < args.size() && valor.empty()) {
      valor = args[++i];
    } else if (entrada.empty() && !args[i].empty() && args[i][0] != '-') {
      entrada = args[i];
    } else {
      return false;
    }
  }
  return !entrada.empty();
}

std::string LerDocumento(const std::string& caminho) {
  std::optional<std::string> bytes = ReadWholeFile(PathFromUtf8(caminho));
  if (!bytes) throw std::runtime_error("Não foi possível ler o arquivo " + caminho);
  return std::move(*bytes);
}

std::string ElementoDoEvento(const std::string& xml) {
  constexpr VersaoeSocial kPadrao = VersaoeSocial::veS01_02_00;
  const RegistroTipoEvento registro =
      BuscarPorTipoEvento(DetectarTipoEvento(xml, kPadrao), VersaoDoEvento(xml, kPadrao));
  // An empty element name in the looked-up record means that the event was not recognised.
  if (registro.evento_string.empty()) {
    throw std::runtime_error("Evento não identificado: nenhum elemento de evento S-1.2 ou S-1.3 com o atributo Id");
  }
  return std::string(registro.evento_string);
}

}  // namespace orvo
