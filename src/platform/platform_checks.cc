#include "platform/platform_checks.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/browser_manifest.h"
#include "platform/executable_file.h"
#include "platform/folders.h"
#include "platform/settings.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

// The file the settings are read from; an empty variable counts as unset.
std::string SettingsFilePath() {
  const char* p = std::getenv(settings::kSettingsFile);
  if (p != nullptr && *p != '\0') return p;
  return (fs::path(ExecutableFolder()) / "native.app.orvo.json").string();
}

}  // namespace

CheckResult CheckSettings() {
  CheckResult r{"Configurações", CheckStatus::kOk, {}, {}};
  std::string path;
  try {
    path = SettingsFilePath();
    std::error_code ec;
    r.detail = fs::exists(path, ec) ? "arquivo " + path : "sem arquivo " + path + ": valores padrão";
    // No environment variable has an empty name, so this lookup reads the file.
    (void)settings::Get("");
    const ExtensionIds ids = SplitExtensionIds(settings::GetList(settings::kExtensionIds));
    r.detail += "\n" + std::string(settings::kExtensionIds) + ": " + std::to_string(ids.chrome.size()) +
                " do Chrome/Chromium/Edge, " + std::to_string(ids.firefox.size()) + " do Firefox";
    if (ids.chrome.empty() && ids.firefox.empty()) {
      r.status = CheckStatus::kWarning;
      r.remedy = std::string("defina ") + settings::kExtensionIds +
                 " com os ids das extensões que podem iniciar o agente, antes de native.app.orvo instalar";
    }
  } catch (const SettingsError& e) {
    r.status = CheckStatus::kFailure;
    r.detail = e.what();
    r.remedy = "corrija " + (path.empty() ? std::string("o arquivo de configuração") : path) +
               ": um objeto JSON com as chaves ORVO_*, listas como arrays de textos";
  }
  return r;
}

CheckResult CheckProgram() {
  CheckResult r{"Programa", CheckStatus::kOk, {}, {}};
  const std::string exe = ExecutablePath();
  r.detail = exe.empty() ? std::string("caminho do executável desconhecido") : exe;
  try {
    const std::string folder = ProgramFolder();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      r.status = CheckStatus::kFailure;
      r.detail += "\npasta do programa " + folder + " não existe";
      r.remedy = std::string("corrija ") + settings::kDataDir + " ou remova-o para usar a pasta do executável";
    } else {
      r.detail += "\npasta do programa " + folder;
    }
  } catch (const SettingsError& e) {
    r.status = CheckStatus::kFailure;
    r.detail += std::string("\n") + e.what();
    r.remedy = "corrija a configuração";
  }
  return r;
}

}  // namespace orvo
