#include "webservices/tabela_servicos.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/path_text.h"
#include "platform/whole_file.h"
#include "util/engine_exception.h"
#include "util/text_util.h"

namespace orvo {
namespace {

bool MesmoNome(std::string_view a, std::string_view b) { return AsciiUpper(a) == AsciiUpper(b); }

// ParaNumero converts a whole text with a point as decimal separator; 0 when
// it is not a number.
double ParaNumero(std::string_view texto) {
  double valor = 0;
  const char* fim = texto.data() + texto.size();
  auto [ptr, ec] = std::from_chars(texto.data(), fim, valor, std::chars_format::fixed);
  // A partly read text counts as no number: "10.20X" converts up to the X, leaves ptr short of fim
  // and gives 0.
  if (ec != std::errc() || ptr != fim) return 0;
  return valor;
}

}  // namespace

std::string_view NomeLayOut(LayOut layout) {
  switch (layout) {
    case LayOut::LayEnvioLoteEventos: return "EnviarLoteEventos";
    case LayOut::LayConsultaLoteEventos: return "ConsultarLoteEventos";
    case LayOut::LayConsultaIdentEventos: return "ConsultarIdentificadoresEventos";
    case LayOut::LayDownloadEventos: return "DownloadEventos";
  }
  return {};
}

std::string LerParams(const std::string& ini_servicos) {
  std::error_code ec;
  const std::filesystem::path file = PathFromUtf8(ini_servicos);
  // The error_code overload keeps a failed status check from throwing; it then counts as no file
  // and the shipped table is used.
  if (!ini_servicos.empty() && std::filesystem::is_regular_file(file, ec)) {
    auto bytes = ReadWholeFile(file);
    if (!bytes) throw EngineException("Erro ao ler arquivo: " + ini_servicos);
    return std::move(*bytes);
  }
  return std::string(TabelaServicosEmbutida());
}

void IniServicos::Carregar(std::string_view texto) {
  secoes_.clear();
  // Points into secoes_, so growth of that vector could leave it dangling; the only growth, at a
  // new section header, reassigns it at once.
  decltype(secoes_)::value_type* atual = nullptr;
  for (std::string_view bruta : Split(texto, '\n')) {
    std::string_view linha = TrimBlanks(bruta);
    if (linha.empty() || linha.front() == ';') continue;
    if (linha.front() == '[' && linha.back() == ']') {
      std::string nome(TrimBlanks(linha.substr(1, linha.size() - 2)));
      // A header repeated later in the text reopens the earlier section, so its keys are appended
      // there and no section name is stored twice.
      atual = nullptr;
      for (auto& s : secoes_) {
        if (MesmoNome(s.first, nome)) atual = &s;
      }
      if (atual == nullptr) atual = &secoes_.emplace_back(std::move(nome), decltype(atual->second){});
      continue;
    }
    if (atual == nullptr) continue;
    const auto igual = linha.find('=');
    if (igual == std::string_view::npos) continue;
    atual->second.emplace_back(std::string(TrimBlanks(linha.substr(0, igual))),
                               std::string(TrimBlanks(linha.substr(igual + 1))));
  }
}

bool IniServicos::SecaoExiste(std::string_view secao) const {
  for (const auto& s : secoes_) {
    if (MesmoNome(s.first, secao)) return true;
  }
  return false;
}

const std::vector<std::pair<std::string, std::string>>& IniServicos::Chaves(std::string_view secao) const {
  // Static because a reference to it is returned and must outlive the call. References to a real
  // section last only until the next Carregar.
  static const std::vector<std::pair<std::string, std::string>> kVazia;
  for (const auto& s : secoes_) {
    if (MesmoNome(s.first, secao)) return s.second;
  }
  return kVazia;
}

std::string IniServicos::Valor(std::string_view secao, std::string_view chave) const {
  for (const auto& [nome, valor] : Chaves(secao)) {
    if (MesmoNome(nome, chave)) return valor;
  }
  return {};
}

std::string FormatarVersao(double versao) {
  char buf[64];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, versao, std::chars_format::fixed, 2);
  if (ec != std::errc()) return {};
  return std::string(buf, ptr);
}

void LerServicoChave(const IniServicos& ini, std::string_view secao, std::string_view servico, std::string& url,
                     double& versao) {
  if (!ini.SecaoExiste(secao)) return;
  const std::string prefixo = AsciiUpper(std::string(servico) + "_");
  const std::string exata = prefixo + FormatarVersao(versao);
  double encontrada = 0;
  std::string escolhida;
  if (versao > 0 && !ini.Valor(secao, exata).empty()) {
    encontrada = versao;
    escolhida = exata;
  } else {
    // Asked for 10.2 with keys for 10.00, 10.10 and 11.00, the scan takes 10.00, then 10.10, and
    // passes over 11.00 as above the request. A suffix that is not a number gives 0, which cannot
    // beat the starting value.
    for (const auto& [nome, valor] : ini.Chaves(secao)) {
      const std::string upper = AsciiUpper(nome);
      if (upper.compare(0, prefixo.size(), prefixo) != 0) continue;
      const double numero = ParaNumero(std::string_view(upper).substr(prefixo.size()));
      if (numero > encontrada && numero <= versao) {
        encontrada = numero;
        escolhida = nome;
      }
    }
  }
  versao = encontrada;
  url = encontrada > 0 ? ini.Valor(secao, escolhida) : ini.Valor(secao, servico);
}

}  // namespace orvo
