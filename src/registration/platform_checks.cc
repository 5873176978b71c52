/*
 * Builds the set-up check's results for the settings files, the program and the folders written
 * per user: a status, a detail text in Portuguese and, when something needs doing, a remedy. The
 * three folder checks run from one table in CheckWritableFolders, which turns a SettingsError from
 * one of them into a failed result so that the others still run. CheckSettings and CheckProgram
 * catch that exception themselves. The checks share no stored state, but CheckLog briefly changes
 * the process's current folder and relies on CurrentFolderRestorer to put it back.
 */
#include "registration/platform_checks.h"

#include <filesystem>
#include <string>

#include "platform/executable_file.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/settings.h"
#include "registration/browser_manifest.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

// WhyNotWritable says why CanWriteIn refused folder.
std::string WhyNotWritable(const std::string& folder) {
  std::error_code ec;
  const fs::path path = PathFromUtf8(folder);
  // The error_code overloads keep a diagnostic from throwing. A path that cannot be examined
  // counts as absent and gets the general text below.
  if (fs::exists(path, ec) && !fs::is_directory(path, ec)) return folder + " existe e não é uma pasta";
  return folder + ": não é possível criar arquivos";
}

// Starts each line with a newline, so the result can be appended straight after the colon that
// ends the caller's sentence.
std::string Joined(const std::vector<std::string>& folders) {
  std::string out;
  for (const std::string& f : folders) out += "\n" + WhyNotWritable(f);
  return out;
}

// Restores the current folder when it goes out of scope.
class CurrentFolderRestorer {
 public:
  CurrentFolderRestorer() : saved_(fs::current_path(ec_)) {}
  ~CurrentFolderRestorer() {
    // Without a saved folder there is nothing to go back to. The error_code form is used because
    // an exception leaving a destructor would end the program.
    if (!ec_) fs::current_path(saved_, ec_);
  }
  CurrentFolderRestorer(const CurrentFolderRestorer&) = delete;
  CurrentFolderRestorer& operator=(const CurrentFolderRestorer&) = delete;

 private:
  // Must stay declared before saved_: members are initialized in declaration order, and the
  // initializer of saved_ writes its error here.
  std::error_code ec_;
  fs::path saved_;
};

CheckResult CheckDocs() {
  CheckResult r{"Pasta Docs", CheckStatus::kOk, {}, {}};
  const std::vector<std::string> candidates = DocsFolderCandidates();
  const std::string docs = DocsFolder();
  if (docs.empty()) {
    r.status = CheckStatus::kFailure;
    r.detail = "nenhuma pasta gravável para os documentos do eSocial:" + Joined(candidates);
    r.remedy = std::string("defina ") + settings::kDocsDir + " com uma pasta em que este usuário possa gravar";
    return r;
  }
  r.detail = docs;
  // A fallback folder is still kOk, but the text says why the preferred one was passed over: with
  // candidates A and B, when A refuses new files, detail reads "B (A: não é possível criar
  // arquivos)". front() needs a non-empty list.
  if (docs != candidates.front()) r.detail += " (" + WhyNotWritable(candidates.front()) + ")";
  return r;
}

// CheckLog evaluates the log folder from the executable's folder, where the
// browser starts the agent, rather than from this terminal's folder.
CheckResult CheckLog() {
  CheckResult r{"Log", CheckStatus::kOk, {}, {}};
  std::vector<std::string> candidates;
  std::string log;
  {
    // The current folder belongs to the whole process, so the change is confined to this block,
    // and both lookups have to happen inside it.
    CurrentFolderRestorer restorer;
    std::error_code ec;
    fs::current_path(PathFromUtf8(ExecutableFolder()), ec);
    candidates = LogFolderCandidates();
    log = LogFolder();
  }
  if (log.empty()) {
    r.status = CheckStatus::kFailure;
    r.detail = std::string("o log ") + kLogFileName + " não pode ser gravado em nenhuma pasta:" + Joined(candidates);
    r.remedy = std::string("defina ") + settings::kLogDir + " com uma pasta em que este usuário possa gravar";
    return r;
  }
  r.detail = Utf8FromPath(PathFromUtf8(log) / kLogFileName);
  if (log != candidates.front()) r.detail += " (" + WhyNotWritable(candidates.front()) + ")";
  return r;
}

CheckResult CheckState() {
  CheckResult r{"Pasta de estado", CheckStatus::kOk, StateFolder(), {}};
  // detail starts out as the folder itself, the text shown on success. On failure WhyNotWritable
  // reads it before the assignment replaces it.
  if (!CanWriteIn(PathFromUtf8(r.detail))) {
    r.status = CheckStatus::kFailure;
    r.detail = WhyNotWritable(r.detail) + " (lotes enviados à espera do servidor de RH)";
    r.remedy = std::string("defina ") + settings::kStateDir + " com uma pasta em que este usuário possa gravar";
  }
  return r;
}

}  // namespace

std::vector<CheckResult> CheckWritableFolders() {
  struct Check {
    // Repeats the name the check gives its own result, for the case where it throws and leaves no
    // result to take the name from.
    const char* subject;
    CheckResult (*run)();
  };
  std::vector<CheckResult> out;
  for (const Check& check :
       {Check{"Pasta Docs", &CheckDocs}, Check{"Log", &CheckLog}, Check{"Pasta de estado", &CheckState}}) {
    try {
      out.push_back(check.run());
    } catch (const SettingsError& e) {
      out.push_back({check.subject, CheckStatus::kFailure, e.what(), "corrija a configuração"});
    }
  }
  return out;
}

CheckResult CheckSettings() {
  CheckResult r{"Configurações", CheckStatus::kOk, {}, {}};
  try {
    const std::string path = settings::FilePath();
    const std::string user_path = settings::UserFilePath();
    std::error_code ec;
    r.detail = (fs::exists(PathFromUtf8(path), ec) ? "arquivo do programa " : "sem arquivo do programa ") + path +
               "\n" + (fs::exists(PathFromUtf8(user_path), ec) ? "arquivo do usuário " : "sem arquivo do usuário ") +
               user_path;
    // No environment variable has an empty name, so this lookup reads the files.
    (void)settings::Get("");
    // Where each value comes from (never the value: some may hold secrets).
    const std::vector<std::string> keys = settings::SetKeys();
    if (keys.empty()) r.detail += "\nnenhuma configuração definida: valores padrão";
    for (const std::string& key : keys) {
      const settings::Origin origin = settings::OriginOf(key);
      switch (origin.kind) {
        case settings::Origin::Kind::kEnvironment: r.detail += "\n" + key + ": variável de ambiente"; break;
        case settings::Origin::Kind::kUserFile: r.detail += "\n" + key + ": arquivo do usuário"; break;
        case settings::Origin::Kind::kProgramFile: r.detail += "\n" + key + ": arquivo do programa"; break;
        case settings::Origin::Kind::kDefault: break;
      }
    }
    const ExtensionIds ids = SplitExtensionIds(settings::GetList(settings::kExtensionIds));
    r.detail += "\n" + std::string(settings::kExtensionIds) + ": " + std::to_string(ids.chrome.size()) +
                " do Chrome/Chromium/Edge, " + std::to_string(ids.firefox.size()) + " do Firefox";
    // Ids for one browser family are enough: 0 for Chrome and 1 for Firefox stays kOk, while 0 and
    // 0 is a warning.
    if (ids.chrome.empty() && ids.firefox.empty()) {
      r.status = CheckStatus::kWarning;
      r.remedy = std::string("defina ") + settings::kExtensionIds +
                 " com os ids da extensão do sistema de RH (informados pelo fornecedor do sistema) no arquivo do "
                 "programa ou em " +
                 settings::UserFilePath() + ", antes de native.app.orvo instalar";
    }
  } catch (const SettingsError& e) {
    r.status = CheckStatus::kFailure;
    // Replaces the lines gathered so far, so a failure shows just the error text.
    r.detail = e.what();
    r.remedy = "corrija o arquivo de configuração: um objeto JSON com as chaves ORVO_*, listas como arrays de textos";
  }
  return r;
}

CheckResult CheckProgram() {
  CheckResult r{"Programa", CheckStatus::kOk, {}, {}};
  const std::string exe = ExecutablePath();
  // An unknown executable path is shown but does not change the status; the program folder decides
  // that.
  r.detail = exe.empty() ? std::string("caminho do executável desconhecido") : exe;
  try {
    const std::string folder = ProgramFolder();
    std::error_code ec;
    if (!fs::is_directory(PathFromUtf8(folder), ec)) {
      r.status = CheckStatus::kFailure;
      r.detail += "\npasta do programa " + folder + " não existe";
      r.remedy = std::string("corrija ") + settings::kDataDir + " ou remova-o para usar a pasta do executável";
    } else {
      r.detail += "\npasta do programa " + folder;
    }
  } catch (const SettingsError& e) {
    r.status = CheckStatus::kFailure;
    // Appended, unlike in CheckSettings, so the executable's path stays visible above the error.
    r.detail += std::string("\n") + e.what();
    r.remedy = "corrija a configuração";
  }
  return r;
}

}  // namespace orvo
