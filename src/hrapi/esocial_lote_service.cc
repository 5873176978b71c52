/*
 * Each operation posts to kContract under its own name through the shared client and says which
 * kind of result it expects. Several arguments, or a single string, travel as one JSON object with
 * a key per argument; a lone record is the body itself, and operations without arguments send no
 * body. Answers that carry records are parsed and read through a reader built on
 * client_.objects(), which is what ties the records' lifetime to the client.
 */
#include "hrapi/esocial_lote_service.h"

#include "hrapi/xdata_json_writer.h"

namespace orvo {

void EsocialLoteService::AtualizarLotes(const std::vector<EsocialLoteXmlDTO*>& lotes, bool consulta) {
  XDataJsonWriter writer;
  writer.BeginObject();
  writer.Key("Lotes");
  writer.Value(lotes);
  writer.Key("Consulta");
  writer.Value(consulta);
  writer.EndObject();
  client_.Post(kContract, "AtualizarLotes", writer.text(), XDataResultKind::kNone);
}

void EsocialLoteService::AtualizarLote(const EsocialLoteXmlDTO& esocial_lote_xml_dto, bool consulta,
                                       std::uint16_t control) {
  XDataJsonWriter writer;
  writer.BeginObject();
  writer.Key("EsocialLoteXmlDTO");
  writer.Value(esocial_lote_xml_dto);
  writer.Key("Consulta");
  writer.Value(consulta);
  writer.Key("Control");
  writer.Value(control);
  writer.EndObject();
  client_.Post(kContract, "AtualizarLote", writer.text(), XDataResultKind::kNone);
}

EsocialLoteXmlDTO* EsocialLoteService::GetLotePorProtocolo(const std::string& id_protocolo) {
  XDataJsonWriter writer;
  writer.BeginObject();
  writer.Key("IdProtocolo");
  writer.Value(id_protocolo);
  writer.EndObject();
  auto body = client_.Post(kContract, "GetLotePorProtocolo", writer.text(), XDataResultKind::kObject);
  if (!body) return nullptr;
  XDataJsonReader reader(client_.objects());
  return reader.ReadRecord<EsocialLoteXmlDTO>(ParseXDataJson(*body));
}

std::optional<std::vector<EsocialLoteXmlDTO*>> EsocialLoteService::GetLotesGerados() {
  auto body = client_.Post(kContract, "GetLotesGerados", std::nullopt, XDataResultKind::kList);
  // No answer body is kept apart from an empty list: the first gives nothing, the second a vector
  // without elements.
  if (!body) return std::nullopt;
  const XDataJson json = ParseXDataJson(*body);
  // The list has to come wrapped in an object: {"value": []} goes on to ReadList, while a bare []
  // raises. The test must stay ahead of json["value"] below, which relies on the key being there.
  if (!json.is_object() || !json.contains("value")) {
    throw XDataException("The server response holds no \"value\" list");
  }
  XDataJsonReader reader(client_.objects());
  return reader.ReadList<EsocialLoteXmlDTO>(json["value"]);
}

void EsocialLoteService::ProcessarLoteEnviado(const EsocialLoteXmlDTO& lote_dto) {
  client_.Post(kContract, "ProcessarLoteEnviado", WriteXDataBody(lote_dto), XDataResultKind::kNone);
}

void EsocialLoteService::ProcessarLoteEnviadoCorpo(const std::string& corpo) {
  // Uses the same operation name as ProcessarLoteEnviado, so both arrive at the same server
  // operation.
  client_.Post(kContract, "ProcessarLoteEnviado", corpo, XDataResultKind::kNone);
}

void EsocialLoteService::GerarXmlEventosLote() {
  client_.Post(kContract, "GerarXmlEventosLote", std::nullopt, XDataResultKind::kNone);
}

}  // namespace orvo
