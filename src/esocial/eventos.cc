#include "esocial/eventos.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "certificates/documento_fiscal.h"
#include "esocial/esocial_engine.h"
#include "platform/date_time.h"
#include "util/engine_exception.h"
#include "util/text_util.h"
#include "util/xml_helpers.h"
#include "webservices/leitor.h"

namespace orvo {
namespace {

// Types whose content the containers parse on load; the parse gives the
// event its Id when the load step has not.
bool TipoComLeituraDeCampos(TipoEvento tipo) {
  switch (tipo) {
    case TipoEvento::teS1010:
    case TipoEvento::teS1060:
    case TipoEvento::teS2200:
    case TipoEvento::teS2210:
    case TipoEvento::teS2220:
    case TipoEvento::teS2240: return true;
    default: return false;
  }
}

}  // namespace

std::string IdSemPrefixo(std::string_view id) {
  if (id.starts_with("ID")) id.remove_prefix(2);
  return SomenteAlfanumericos(id);
}

void Eventos::Clear() {
  gerados_.clear();
  listas_.clear();
  novos_.clear();
  listados_.clear();
  ultimos_.clear();
  gerados_em_dia_ = false;
}

std::size_t Eventos::Count() const {
  std::size_t n = 0;
  for (const auto& [tipo, lista] : listas_) n += lista.size();
  return n;
}

bool Eventos::LoadFromStream(std::istream& stream) {
  // A stream already read to its end has its state flags set, and these would make the reads below
  // fail.
  stream.clear();
  stream.seekg(0);
  std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  return LoadFromString(bytes);
}

std::vector<std::string> Eventos::Pecas(std::string_view texto) {
  std::vector<std::string> pecas;
  std::string t(texto);
  if (t.find("<envioLoteEventos") != std::string::npos) {
    t = ExtrairElementoXml(t, "envioLoteEventos", false, true, true);
    t = ExtrairElementoXml(t, "eventos", false, true, true);
    const std::string kFim = "</evento>";
    while (t.find("<evento Id=") != std::string::npos) {
      const std::size_t fim = t.find(kFim);
      // Without a closing tag the piece is cut as if it ended before the text.
      const std::size_t corte = fim == std::string::npos ? kFim.size() - 1 : fim + kFim.size();
      std::string peca(TrimBlanks(std::string_view(t).substr(0, corte)));
      t = std::string(TrimBlanks(std::string_view(t).substr(std::min(corte, t.size()))));
      pecas.push_back(ExtrairElementoXml(peca, "esocial", true, true, true));
    }
  } else {
    const std::string kFim = "</eSocial>";
    std::size_t fim;
    // Anything before a document, such as an XML declaration, stays in its piece, and text after
    // the last closing tag is dropped. "<eSocial>A</eSocial> <eSocial>B</eSocial> x" gives two
    // pieces.
    while ((fim = t.find(kFim)) != std::string::npos) {
      pecas.push_back(t.substr(0, fim + kFim.size()));
      t = std::string(TrimBlanks(std::string_view(t).substr(fim + kFim.size())));
    }
  }
  return pecas;
}

bool Eventos::LoadFromString(std::string_view texto) {
  ultimos_.clear();
  const std::vector<std::string> pecas = Pecas(texto);
  for (const std::string& peca : pecas) Rotear(peca);
  return !pecas.empty() && Count() > 0;
}

std::vector<std::string> Eventos::PecasParaAssinar(std::string_view texto) const {
  const VersaoeSocial versao = engine_.Configuracoes().geral.versao_df;
  std::vector<std::string> pecas = Pecas(texto);
  // These are the conditions under which Rotear and SetXML come to sign a piece. They have to stay
  // in step, because a pre-signed outcome is looked up by the exact text of the piece.
  std::erase_if(pecas, [versao](const std::string& peca) {
    return XmlAssinado(peca) || !ContainerDoTipo(DetectarTipoEvento(peca, versao)).has_value();
  });
  return pecas;
}

void Eventos::Rotear(const std::string& peca) {
  const VersaoeSocial versao = engine_.Configuracoes().geral.versao_df;
  const TipoEvento tipo = DetectarTipoEvento(peca, versao);
  if (ContainerDoTipo(tipo).has_value()) {
    auto& lista = listas_[tipo];
    lista.push_back(std::make_unique<EsocialEvento>(engine_));
    EsocialEvento& evento = *lista.back();
    novos_.emplace_back(tipo, &evento);
    ultimos_.push_back(&evento);
    evento.SetXML(peca);
    if (TipoComLeituraDeCampos(tipo) && evento.Id().empty()) {
      Leitor leitor;
      leitor.SetGrupo(evento.XML());
      evento.SetId(leitor.RAtributo("Id=", ""));
    }
  }
  if (engine_.Configuracoes().arquivos.salvar) SaveToFiles();
}

std::vector<std::pair<TipoEvento, const EsocialEvento*>> Eventos::EventosEmOrdem() const {
  std::vector<std::pair<TipoEvento, const EsocialEvento*>> out;
  for (ContainerEventos container : kContainersEventos) {
    for (TipoEvento tipo : ListasDoContainer(container)) {
      auto it = listas_.find(tipo);
      if (it == listas_.end()) continue;
      // The pointers survive further loads: a growing list moves its unique_ptrs, not the events
      // they own.
      for (const auto& evento : it->second) out.emplace_back(tipo, evento.get());
    }
  }
  return out;
}

namespace {

// Ordem is a type's place in the walk of the containers.
int Ordem(TipoEvento tipo) {
  static const std::map<TipoEvento, int> ordem = [] {
    std::map<TipoEvento, int> m;
    for (ContainerEventos container : kContainersEventos) {
      for (TipoEvento t : ListasDoContainer(container)) m.emplace(t, static_cast<int>(m.size()));
    }
    return m;
  }();
  const auto it = ordem.find(tipo);
  return it == ordem.end() ? -1 : it->second;
}

}  // namespace

bool Eventos::AcrescentarNovos(const std::string& pasta) {
  if (!gerados_em_dia_ || pasta != pasta_gerados_) return false;
  int ultima = gerados_.empty() ? -1 : Ordem(gerados_.back().tipo_evento);
  for (const auto& [tipo, evento] : novos_) {
    const int ordem = Ordem(tipo);
    if (ordem < 0 || ordem < ultima) return false;
    ultima = ordem;
  }
  try {
    AcrescentarCada(pasta);
  } catch (...) {
    gerados_em_dia_ = false;  // the next SaveToFiles walks them all
    throw;
  }
  novos_.clear();
  return true;
}

void Eventos::Listar(const std::string& pasta, TipoEvento tipo, const EsocialEvento* evento, int i) {
  const std::string id_evento = IdSemPrefixo(evento->Id());
  const std::string path_nome = pasta + id_evento + "-" + TipoEventoToStr(tipo) + "-" + std::to_string(i);
  const std::string caminho = path_nome + ".xml";
  auto gravado = gravados_.find(caminho);
  if (gravado == gravados_.end() || gravado->second != evento->Revisao()) {
    evento->SaveToFile(caminho);
    gravados_[caminho] = evento->Revisao();
  }
  gerados_.push_back({tipo, path_nome, id_evento, evento});
}

void Eventos::AcrescentarCada(const std::string& pasta) {
  for (const auto& [tipo, evento] : novos_) {
    Listar(pasta, tipo, evento, listados_[tipo]++);
  }
}

void Eventos::SaveToFiles() {
  const std::string pasta = IncludeTrailingSeparator(engine_.Configuracoes().arquivos.GetPatheSocial(Now()));
  if (AcrescentarNovos(pasta)) return;
  gerados_.clear();
  gerados_em_dia_ = false;
  std::map<TipoEvento, int> indices;
  for (const auto& [tipo, evento] : EventosEmOrdem()) {
    Listar(pasta, tipo, evento, indices[tipo]++);
  }
  novos_.clear();
  listados_ = std::move(indices);
  pasta_gerados_ = pasta;
  gerados_em_dia_ = true;
}

}  // namespace orvo
