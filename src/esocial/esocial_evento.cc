/*
 * Stores an event's text, brings it to its signed and validated form, and writes it to disk.
 * SetXML is the entry: it takes an outcome prepared by pre-signing or computes one on the spot,
 * and Aplicar copies either kind into the event in the same way. Each stored text gets a new
 * revision number, which lets the container tell whether a file is out of date.
 */
#include "esocial/esocial_evento.h"

#include <algorithm>
#include <atomic>

#include "esocial/esocial_engine.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"
#include "util/engine_exception.h"
#include "util/xml_helpers.h"

namespace orvo {

std::string TextoEmLinhasCrLf(std::string_view texto) {
  std::string out;
  out.reserve(texto.size() + 2);
  const auto e_quebra = [](char c) { return c == '\r' || c == '\n'; };
  auto inicio = texto.begin();
  while (inicio != texto.end()) {
    const auto quebra = std::find_if(inicio, texto.end(), e_quebra);
    out.append(inicio, quebra);
    out += "\r\n";
    if (quebra == texto.end()) break;
    // CR LF is skipped as one break, a lone CR or LF as another: "a\r\n\nb" gives the lines "a",
    // "" and "b".
    inicio = quebra + ((*quebra == '\r' && quebra + 1 != texto.end() && quebra[1] == '\n') ? 2 : 1);
  }
  return out;
}

namespace {

// The counter is shared by all events and first returns 1, so revision 0 marks an event that never
// had a text.
std::uint64_t NovaRevisao() {
  static std::atomic<std::uint64_t> ultima{0};
  return ++ultima;
}

}  // namespace

void EsocialEvento::SetXML(std::string texto) {
  xml_ = std::move(texto);
  revisao_ = NovaRevisao();
  // A text that arrives signed is kept as it is; its Id is not read here and it is not validated.
  if (XmlAssinado(xml_)) return;

  std::optional<EventoAssinado> saida;
  // The lookup passes only the text, so an outcome prepared ahead cannot reflect this event's
  // alertas; with any set, the step runs here.
  if (alertas.empty()) saida = engine_.PreAssinado(xml_);
  if (!saida) saida = AssinarEValidarEvento(engine_.ContextoDeAssinatura(), xml_, alertas);
  Aplicar(*saida);
}

void EsocialEvento::Aplicar(EventoAssinado& saida) {
  if (saida.xml_original) xml_original = std::move(*saida.xml_original);
  if (saida.xml_assinado) xml_assinado = std::move(*saida.xml_assinado);
  if (saida.xml) {
    xml_ = std::move(*saida.xml);
    revisao_ = NovaRevisao();
  }
  if (saida.id) id_ = std::move(*saida.id);
  if (saida.erro_validacao) erro_validacao = std::move(*saida.erro_validacao);
  if (saida.erro_validacao_completo) erro_validacao_completo = std::move(*saida.erro_validacao_completo);
  // Raised last, so whatever the step produced before failing, such as the signed text, is already
  // stored in the event.
  if (saida.falha) std::rethrow_exception(saida.falha);
}

std::string SignEventDocument(DocSSL& ssl, const std::string& xml_utf8, std::string_view nome_evento) {
  return ssl.Assinar(xml_utf8, "eSocial", std::string(nome_evento), "", "", "", "ID", "");
}

void EsocialEvento::SaveToFile(const std::string& caminho_arquivo) const {
  if (!WriteWholeFile(PathFromUtf8(caminho_arquivo), TextoEmLinhasCrLf(xml_))) {
    throw EngineException("Não foi possível gravar o arquivo " + caminho_arquivo);
  }
}

}  // namespace orvo
