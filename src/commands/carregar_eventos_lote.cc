#include "commands/carregar_eventos_lote.h"

#include <optional>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "esocial/eventos.h"
#include "hrapi/esocial_dto.h"
#include "platform/code_page.h"
#include "util/xml_helpers.h"

namespace orvo {

namespace {

// CabeEmCp1252 answers whether every character of a UTF-8 text has a
// Windows-1252 byte (the C1 controls of the five bytes it leaves undefined
// count, as Windows maps them).
bool CabeEmCp1252(const std::string& utf8) { return IsValidUtf8(utf8) && Cp1252ToUtf8(Utf8ToCp1252(utf8)) == utf8; }

}  // namespace

std::string TextoParaEngine(const std::string& texto) {
  if (XmlAssinado(texto) && CabeEmCp1252(texto)) return Utf8ToCp1252(texto);
  return texto;
}

std::string TextoParaRegistro(const std::string& xml) {
  if (IsValidUtf8(xml) && !CabeEmCp1252(xml)) return xml;
  return Cp1252ToUtf8(xml);
}

std::string IdEmpregadorDosLotes(const std::vector<EsocialLoteXmlDTO*>& lotes, const std::string& acao) {
  if (lotes.empty()) throw std::runtime_error("Nenhum lote gerado para " + acao);
  if (lotes.front()->eventos_pendentes_xml_dto.empty()) {
    throw std::runtime_error("O primeiro lote (" + lotes.front()->id + ") não possui eventos para " + acao);
  }
  const std::string& codigo = lotes.front()->eventos_pendentes_xml_dto.front()->codigo_evento;
  // Skips the first three characters and takes up to eight: "ID112345678000000" gives "12345678".
  // A code of three characters or fewer gives an empty id instead of an exception from substr.
  return codigo.size() > 3 ? codigo.substr(3, 8) : std::string();
}

std::string DescricaoFalhas(const std::vector<std::string>& falhas) {
  std::string descricao = "Evento(s) não assinado(s):";
  for (const std::string& falha : falhas) descricao += "\r\n" + falha;
  return descricao;
}

std::vector<std::string> CarregarEventosLote(Eventos& eventos, EsocialLoteXmlDTO& lote,
                                             const std::function<void(const std::string&)>& on_error,
                                             const std::function<void(std::size_t)>& antes_do_evento) {
  std::vector<std::string> falhas;
  // The held events by the digits of their Id, the first held of each: kept
  // up to date with what each load adds, so no load walks every event.
  std::unordered_map<std::string, const EsocialEvento*> por_id;
  for (const GeradosCollectionItem& gerado : eventos.Gerados()) por_id.emplace(gerado.id_evento, gerado.evento);
  for (std::size_t indice = 0; indice < lote.eventos_pendentes_xml_dto.size(); ++indice) {
    EventosPendentesXmlDTO* evento = lote.eventos_pendentes_xml_dto[indice];
    if (antes_do_evento) antes_do_evento(indice);
    // An event without XML fails the whole batch, not just this event.
    const std::string& texto = evento->xml.Value();
    std::istringstream stream(TextoParaEngine(texto));
    bool carregou = true;
    std::string erro;
    try {
      eventos.LoadFromStream(stream);
    } catch (const std::exception& e) {
      carregou = false;
      erro = e.what();
    }
    // What this load filed: its ids, and the last one not held before.
    std::optional<std::string> novo;
    for (const EsocialEvento* carregado : eventos.UltimosCarregados()) {
      std::string id = IdSemPrefixo(carregado->Id());
      if (por_id.emplace(id, carregado).second) novo = std::move(id);
    }
    if (!carregou) {
      on_error(erro);
      falhas.push_back(evento->codigo_evento + ": " + erro);
      continue;
    }
    const std::string_view codigo_evento = evento->codigo_evento;
    if (codigo_evento.starts_with("ID")) {
      if (const auto it = por_id.find(std::string(codigo_evento.substr(2))); it != por_id.end()) {
        evento->xml = TextoParaRegistro(it->second->XML());
        continue;
      }
    }
    // A text that arrived signed and comes back unchanged is not a failure.
    if (XmlAssinado(texto)) continue;
    if (novo) {
      falhas.push_back(evento->codigo_evento + ": o Id do evento no XML (ID" + *novo +
                       ") difere do CodigoEvento; evento não assinado");
    } else {
      falhas.push_back(evento->codigo_evento +
                       ": evento não reconhecido (XML vazio, malformado ou de tipo desconhecido); evento não assinado");
    }
  }
  return falhas;
}

}  // namespace orvo
