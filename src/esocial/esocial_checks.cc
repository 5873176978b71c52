#include "esocial/esocial_checks.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "esocial/conversao_esocial.h"
#include "esocial/esocial_engine.h"
#include "esocial/schemas_esocial.h"
#include "platform/path_text.h"
#include "platform/settings.h"
#include "webservices/servicos_check.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kCodesPerLine = 12;

// An empty file counts as absent. The final test of ec is needed because file_size reports an
// error as the largest unsigned value, which would pass the "> 0" test.
bool Present(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0 && !ec;
}

std::string Codigos(const std::vector<std::string>& codigos) {
  std::string out;
  for (std::size_t i = 0; i < codigos.size(); ++i) out += (i > 0 && i % kCodesPerLine == 0 ? "\n" : " ") + codigos[i];
  return out;
}

}  // namespace

std::vector<CheckResult> CheckSchemas() {
  const std::string kAssunto = "Schemas";
  std::string folder;
  std::vector<std::string> pastas;
  try {
    EsocialEngine engine;
    folder = engine.Configuracoes().arquivos.PathSchemas();
    pastas = PastasSchemas(folder);
  } catch (const SettingsError& e) {
    return {{kAssunto, CheckStatus::kFailure, e.what(), "corrija a configuração"}};
  }
  if (folder.size() > 1 && folder.back() == fs::path::preferred_separator) folder.pop_back();

  std::vector<CheckResult> out;
  CheckResult lote{kAssunto + " do lote", CheckStatus::kOk, {}, {}};
  std::vector<std::string> faltam;
  for (const char* file : {"EnvioLoteEventos-v1_1_1.xsd", "xmldsig-core-schema.xsd"}) {
    if (!Present(PathFromUtf8(folder) / file)) faltam.emplace_back(file);
  }
  lote.detail = folder + ": " + std::to_string(2 - faltam.size()) + " de 2 presentes";
  if (!faltam.empty()) {
    lote.status = CheckStatus::kFailure;
    lote.detail += "\nfaltam:";
    for (const std::string& m : faltam) lote.detail += "\n" + m;
    lote.remedy = "copie para " + folder +
                  " o arquivo EnvioLoteEventos-v1_1_1.xsd do pacote de comunicação do eSocial"
                  " e xmldsig-core-schema.xsd";
  }
  out.push_back(std::move(lote));

  const std::vector<SituacaoLeiaute> leiautes = SituacaoLeiautes(pastas);
  const bool algum_completo =
      std::any_of(leiautes.begin(), leiautes.end(), [](const SituacaoLeiaute& s) { return s.Completo(); });
  std::string onde;
  for (const std::string& p : pastas) onde += (onde.empty() ? "" : ", ") + p;
  for (const SituacaoLeiaute& s : leiautes) {
    CheckResult r{kAssunto + " " + s.versao, CheckStatus::kOk, {}, {}};
    const std::size_t presentes = s.total - s.ausentes.size();
    r.detail = std::to_string(presentes) + " de " + std::to_string(s.total) + " tipos de evento com schema";
    for (const std::string& p : s.pastas) r.detail += "\nem " + p;
    if (s.Ausente()) {
      r.status = algum_completo ? CheckStatus::kWarning : CheckStatus::kFailure;
      r.detail = "nenhum schema encontrado em " + onde + "; eventos deste leiaute não serão assinados";
      r.remedy = "instale o pacote de schemas do leiaute com: native.app.orvo esquemas instalar PACOTE.zip";
    } else if (!s.ausentes.empty()) {
      r.status = CheckStatus::kFailure;
      r.detail += "\nsem schema:" + Codigos(s.ausentes);
      r.remedy = "instale o pacote completo de schemas do leiaute com: native.app.orvo esquemas instalar PACOTE.zip";
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<CheckResult> CheckEsocialEndpoints(std::chrono::milliseconds limit) {
  ParametrosWebServices p;
  try {
    EsocialEngine engine;
    // The commands always send to production.
    engine.Configuracoes().web_services.ambiente = TipoAmbiente::taProducao;
    // Parametros copies the settings, so p stays valid after the engine is destroyed at the end of
    // this block.
    p = engine.Parametros();
  } catch (const SettingsError& e) {
    return {{"Tabela de endereços do eSocial", CheckStatus::kFailure, e.what(), "corrija a configuração"}};
  }
  return CheckEsocialServices(p.ini_servicos, p.producao_restrita, limit);
}

}  // namespace orvo
