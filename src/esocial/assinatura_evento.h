// The load step of one unsigned event apart from the engine: sign the text,
// read the signed event's Id and validate it against its schema. What the
// step needs of the engine is a ContextoAssinatura, so it runs the same on
// the command's thread and on a pre-signing worker with a DocSSL of its own;
// its outcome (EventoAssinado) is applied to the held event afterwards.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "esocial/conversao_esocial.h"

namespace orvo {

class DocSSL;

struct ContextoAssinatura {
  DocSSL* ssl = nullptr;
  // The layout of an event whose namespace names none.
  VersaoeSocial versao = VersaoeSocial::veS01_02_00;
  // The Schemas folders searched, in order (PastasSchemas).
  std::vector<std::string> pastas_schemas;
  bool exibir_erro_schema = false;
};

// What the step set in the event, and what it raised: a field the step did
// not reach stays unset, so applying the outcome leaves it as it was.
struct EventoAssinado {
  std::optional<std::string> xml;  // the signed text (engine text form)
  std::optional<std::string> id;
  std::optional<std::string> xml_assinado;
  std::optional<std::string> xml_original;
  std::optional<std::string> erro_validacao;
  std::optional<std::string> erro_validacao_completo;
  std::exception_ptr falha;
};

// AssinarEValidarEvento runs the step for `texto` (an unsigned event
// document, UTF-8). The event is validated against the schema of its own
// layout, read from its namespace. `alertas` closes the validation
// failure's text. Never raises: what the step raised is in `falha`.
EventoAssinado AssinarEValidarEvento(const ContextoAssinatura& contexto, const std::string& texto,
                                     const std::string& alertas);

// AssinarTextoEvento signs an event's text for the element `nome_evento`,
// recording the UTF-8 document and the signed document in `saida`; returns
// the signed text without the XML declarations the signer may add. The text
// is taken as UTF-8; bytes that are not UTF-8 are read as Windows-1252.
std::string AssinarTextoEvento(DocSSL& ssl, const std::string& xml_evento, std::string_view nome_evento,
                               EventoAssinado& saida);

}  // namespace orvo
