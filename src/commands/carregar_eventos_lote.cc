#include "commands/carregar_eventos_lote.h"

#include <set>
#include <sstream>
#include <stdexcept>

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
  for (std::size_t indice = 0; indice < lote.eventos_pendentes_xml_dto.size(); ++indice) {
    EventosPendentesXmlDTO* evento = lote.eventos_pendentes_xml_dto[indice];
    if (antes_do_evento) antes_do_evento(indice);
    // An event without XML fails the whole batch, not just this event.
    const std::string& texto = evento->xml.Value();
    std::istringstream stream(TextoParaEngine(texto));
    std::set<std::string> ids_antes;
    for (const GeradosCollectionItem& gerado : eventos.Gerados()) ids_antes.insert(gerado.id_evento);
    try {
      eventos.LoadFromStream(stream);
    } catch (const std::exception& e) {
      on_error(e.what());
      falhas.push_back(evento->codigo_evento + ": " + e.what());
      continue;
    }
    bool encontrado = false;
    const std::string_view codigo_evento = evento->codigo_evento;
    for (const GeradosCollectionItem& gerado : eventos.Gerados()) {
      if (codigo_evento.starts_with("ID") && codigo_evento.substr(2) == gerado.id_evento) {
        evento->xml = TextoParaRegistro(gerado.XML());
        encontrado = true;
        break;
      }
    }
    // A text that arrived signed and comes back unchanged is not a failure.
    if (encontrado || XmlAssinado(texto)) continue;
    const GeradosCollectionItem* novo = nullptr;
    for (const GeradosCollectionItem& gerado : eventos.Gerados()) {
      if (!ids_antes.contains(gerado.id_evento)) novo = &gerado;
    }
    if (novo != nullptr) {
      falhas.push_back(evento->codigo_evento + ": o Id do evento no XML (ID" + novo->id_evento +
                       ") difere do CodigoEvento; evento não assinado");
    } else {
      falhas.push_back(evento->codigo_evento +
                       ": evento não reconhecido (XML vazio, malformado ou de tipo desconhecido); evento não assinado");
    }
  }
  return falhas;
}

}  // namespace orvo
