/*
 * Builds the set-up check's results for the schema files on disk and for the service endpoints.
 * Both checks construct a short-lived EsocialEngine, so they look at the folder and the endpoint
 * table that the engine itself resolves from the settings. A SettingsError raised on the way
 * becomes a failed result with its text, so the caller gets a line to show and no exception for a
 * bad configuration.
 */
#include "esocial/esocial_checks.h"

#include <filesystem>
#include <string>

#include "esocial/conversao_esocial.h"
#include "esocial/esocial_engine.h"
#include "platform/path_text.h"
#include "platform/settings.h"
#include "webservices/servicos_check.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr VersaoeSocial kVersao = VersaoeSocial::veS01_02_00;
constexpr std::size_t kCodesPerLine = 12;

// An empty file counts as absent. The final test of ec is needed because file_size reports an
// error as the largest unsigned value, which would pass the "> 0" test.
bool Present(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0 && !ec;
}

}  // namespace

CheckResult CheckSchemas() {
  CheckResult r{"Schemas", CheckStatus::kOk, {}, {}};
  std::string folder;
  try {
    EsocialEngine engine;
    folder = engine.Configuracoes().arquivos.PathSchemas();
  } catch (const SettingsError& e) {
    return {r.subject, CheckStatus::kFailure, e.what(), "corrija a configuração"};
  }
  // A one-character folder is left alone so that a root path stays a path; "/a/Schemas/" becomes
  // "/a/Schemas" for the messages.
  if (folder.size() > 1 && folder.back() == fs::path::preferred_separator) folder.pop_back();
  std::error_code ec;
  const fs::path schemas = PathFromUtf8(folder);
  if (!fs::is_directory(schemas, ec)) {
    return {r.subject, CheckStatus::kFailure, folder + ": a pasta não existe",
            "crie a pasta e copie para ela os arquivos XSD do leiaute S-1.2 do eSocial"};
  }

  std::vector<std::string> present;
  std::vector<std::string> missing;
  std::size_t total = 0;
  for (const RegistroTipoEvento& reg : RegistrosTipoEvento()) {
    // Rows of another layout, and types that no container lists, are skipped, so the total counts
    // only events the engine can load.
    if (reg.versao_esocial != kVersao || !ContainerDoTipo(reg.tipo_evento)) continue;
    ++total;
    const std::string file = NomeArquivoSchema(reg.schema, kVersao) + ".xsd";
    if (Present(schemas / PathFromUtf8(file))) {
      present.emplace_back(reg.tipo_evento_string);
    } else {
      missing.push_back(std::string(reg.tipo_evento_string) + " " + file);
    }
  }
  for (const char* file : {"EnvioLoteEventos-v1_1_1.xsd", "xmldsig-core-schema.xsd"}) {
    ++total;
    if (Present(schemas / file)) {
      present.emplace_back(file);
    } else {
      missing.emplace_back(file);
    }
  }

  r.detail = folder + ": " + std::to_string(present.size()) + " de " + std::to_string(total) + " presentes";
  // A line break comes before items 0, 12, 24 and so on: 30 present files give lines of 12, 12 and
  // 6.
  for (std::size_t i = 0; i < present.size(); ++i) {
    r.detail += (i % kCodesPerLine == 0 ? "\n" : " ") + present[i];
  }
  if (!missing.empty()) {
    r.status = CheckStatus::kFailure;
    r.detail += "\nfaltam:";
    for (const std::string& m : missing) r.detail += "\n" + m;
    r.remedy = "copie para " + folder +
               " os arquivos XSD do leiaute S-1.2 do eSocial (um por evento, o do lote e xmldsig-core-schema.xsd)";
  }
  return r;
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
