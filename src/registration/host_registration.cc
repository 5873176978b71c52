#include "registration/host_registration.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/durable_file.h"
#include "platform/executable_file.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/settings.h"
#include "platform/whole_file.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr char kRecordName[] = "navegadores-registrados.json";

struct RecordedFile {
  std::string browser;  // BrowserName
  std::string profile;  // empty: the browser's per-user folder
  std::string path;
  std::string content;   // exactly as written
  std::string registry;  // the key made to name this file; empty: none
};

// What registering wrote and made, kept between runs.
struct Record {
  std::vector<RecordedFile> files;
  std::vector<std::string> folders;  // folders made, to remove when empty
};

Record LoadRecord(const fs::path& path) {
  Record record;
  std::error_code ec;
  if (!fs::exists(path, ec)) return record;
  const std::optional<std::string> text = ReadWholeFile(path);
  const std::string unreadable = "Registro dos navegadores ilegível: " + path.string();
  if (!text) throw std::runtime_error(unreadable);
  try {
    const nlohmann::json j = nlohmann::json::parse(*text);
    for (const auto& f : j.at("arquivos")) {
      record.files.push_back({f.at("navegador").get<std::string>(), f.value("perfil", ""),
                              f.at("caminho").get<std::string>(), f.at("conteudo").get<std::string>(),
                              f.value("registro", "")});
    }
    for (const auto& d : j.at("pastas")) record.folders.push_back(d.get<std::string>());
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(unreadable + " (" + e.what() + ")");
  }
  return record;
}

std::string RecordText(const Record& record) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const RecordedFile& f : record.files) {
    nlohmann::ordered_json entry = {{"navegador", f.browser}, {"caminho", f.path}, {"conteudo", f.content}};
    if (!f.profile.empty()) entry["perfil"] = f.profile;
    if (!f.registry.empty()) entry["registro"] = f.registry;
    files.push_back(std::move(entry));
  }
  nlohmann::ordered_json j = {{"arquivos", std::move(files)}, {"pastas", record.folders}};
  return j.dump(2) + "\n";
}

// MakeFolders creates folder and its missing parents, appending each level
// it made to `made`, parents first.
bool MakeFolders(const fs::path& folder, std::vector<std::string>& made, std::error_code& ec) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  ec.clear();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!fs::create_directory(*it, ec)) {
      if (ec) return false;
      continue;
    }
    made.push_back(it->string());
  }
  if (!fs::is_directory(folder, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  return true;
}

void AddFolders(Record& record, const std::vector<std::string>& made) {
  for (const std::string& f : made) {
    if (std::find(record.folders.begin(), record.folders.end(), f) == record.folders.end()) {
      record.folders.push_back(f);
    }
  }
}

std::string Reason(const std::error_code& ec) { return ec ? ec.message() : std::string("erro desconhecido"); }

// SaveRecord writes the record, making the state folder first; the folders
// made for it are recorded too.
bool SaveRecord(const fs::path& path, Record& record, std::string& why) {
  std::vector<std::string> made;
  std::error_code ec;
  if (!MakeFolders(path.parent_path(), made, ec)) {
    why = "pasta " + path.parent_path().string() + ": " + Reason(ec);
    return false;
  }
  AddFolders(record, made);
  errno = 0;
  if (!WriteFileDurably(path, RecordText(record))) {
    why = std::error_code(errno != 0 ? errno : EIO, std::generic_category()).message();
    return false;
  }
  return true;
}

bool HasIds(Browser browser, const ExtensionIds& ids) {
  return IsChromiumFamily(browser) ? !ids.chrome.empty() : !ids.firefox.empty();
}

std::string JoinIds(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) out += (out.empty() ? "" : ", ") + id;
  return out.empty() ? "nenhuma" : out;
}

// MisnamedManifest returns a file in folder that declares the host name but
// is not named after it, or empty.
fs::path MisnamedManifest(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json" || it->path().filename() == kManifestFileName) continue;
    const std::optional<std::string> text = ReadWholeFile(it->path());
    if (!text) continue;
    const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_object() && j.value("name", "") == kNativeHostName) return it->path();
  }
  return {};
}

// RegistryKeyOf returns the key that makes the target's browser find its
// manifest; empty for a profile folder, or where browsers look only in
// folders.
std::string RegistryKeyOf(const RegistrationTarget& target) {
  return target.profile.empty() ? ManifestRegistryKey(target.browser) : std::string();
}

std::string RegistryTitle(const std::string& key) { return "HKEY_CURRENT_USER\\" + key; }

std::string ServesText(const RegistrationTarget& target) {
  if (const std::string key = RegistryKeyOf(target); !key.empty()) {
    return "vale para todos os perfis de " + std::string(BrowserTitle(target.browser)) + " deste usuário (chave " +
           RegistryTitle(key) + ")";
  }
  if (!target.profile.empty()) {
    return "vale para " + std::string(BrowserTitle(target.browser)) +
           " iniciado com --user-data-dir=" + target.profile.string();
  }
  if (!IsChromiumFamily(target.browser)) {
    return "vale para todos os perfis do Firefox em " + DefaultProfileFolder(target.browser).string();
  }
  return "vale para o perfil padrão em " + DefaultProfileFolder(target.browser).string() +
         "; iniciado com --user-data-dir=DIR, o navegador lê DIR/NativeMessagingHosts";
}

std::string InstallCommand(const RegistrationTarget& target) {
  if (!target.profile.empty()) return "native.app.orvo instalar --perfil-chromium " + target.profile.string();
  return "native.app.orvo instalar " + std::string(BrowserName(target.browser));
}

// JudgeManifest fills r for the manifest `file` the browser would read:
// failures when the browser would refuse it, warnings when it starts
// another program or allows other extensions than configured. `fix` says
// what to do about it, `serves` whom it serves.
void JudgeManifest(CheckResult& r, const fs::path& file, Browser browser, const ExtensionIds& configured,
                   const std::string& fix, const std::string& serves) {
  const ManifestInspection seen = InspectManifest(file, browser);
  r.detail = file.string();
  if (!seen.problems.empty()) {
    r.status = CheckStatus::kFailure;
    for (const std::string& p : seen.problems) r.detail += "\n" + p;
    r.remedy = fix + " para reescrever o manifesto";
    return;
  }
  const std::string self = ExecutablePath();
  const std::vector<std::string>& wanted = IsChromiumFamily(browser) ? configured.chrome : configured.firefox;
  const std::set<std::string> have(seen.extension_ids.begin(), seen.extension_ids.end());
  std::error_code same_error;
  if (!self.empty() && !fs::equivalent(PathFromUtf8(seen.executable), PathFromUtf8(self), same_error)) {
    r.status = CheckStatus::kWarning;
    r.detail += "\nabre outro programa: " + seen.executable + " (este é " + self + ")";
    r.remedy = "se este é o programa em uso, " + fix + " a partir dele";
  } else if (!wanted.empty() && have != std::set<std::string>(wanted.begin(), wanted.end())) {
    r.status = CheckStatus::kWarning;
    r.detail += "\nextensões no manifesto (" + JoinIds(seen.extension_ids) + ") diferem de " + settings::kExtensionIds +
                " (" + JoinIds(wanted) + ")";
    r.remedy = fix + " para atualizar o manifesto";
  }
  r.detail += "\nextensões: " + JoinIds(seen.extension_ids) + "\n" + serves;
}

// SystemManifests returns the browser's system-wide manifests that exist:
// in the system's folders, or named by the machine-wide registry key.
std::vector<fs::path> SystemManifests(Browser browser, const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const fs::path& folder : SystemManifestFolders(browser, root)) {
    if (fs::exists(folder / kManifestFileName, ec)) out.push_back(folder / kManifestFileName);
  }
  if (const std::optional<fs::path> named = ReadMachineManifestRegistration(browser); named && fs::exists(*named, ec)) {
    out.push_back(*named);
  }
  return out;
}

// MissingMachineManifest reports a machine-wide key naming a manifest that
// is not there, when the browser has extensions to serve; nothing otherwise.
std::optional<CheckResult> MissingMachineManifest(Browser browser, const ExtensionIds& configured) {
  const std::optional<fs::path> named = ReadMachineManifestRegistration(browser);
  std::error_code ec;
  if (!named || fs::exists(*named, ec) || !HasIds(browser, configured)) return std::nullopt;
  return CheckResult{"Navegador: " + std::string(BrowserTitle(browser)) + " (sistema)", CheckStatus::kWarning,
                     "a chave HKEY_LOCAL_MACHINE\\" + ManifestRegistryKey(browser) +
                         " aponta para um manifesto ausente: " + named->string(),
                     "reinstale o pacote native.app.orvo (como administrador)"};
}

// CheckTarget checks a per-user or per-profile manifest. An absent one is a
// failure when `required`, and otherwise a warning unless a system-wide
// manifest serves the browser (`system_wide`).
CheckResult CheckTarget(const RegistrationTarget& target, const ExtensionIds& configured, bool required,
                        bool system_wide, bool& registered) {
  CheckResult r;
  r.subject = "Navegador: " + target.Title();
  fs::path file = target.ManifestPath();
  std::error_code ec;
  if (const std::string key = RegistryKeyOf(target); !key.empty()) {
    // The browser reads the manifest the key names, wherever it is.
    const std::optional<fs::path> named = ReadManifestRegistration(target.browser);
    if (!named && system_wide) {
      r.detail = "sem registro do usuário (" + RegistryTitle(key) + "); vale o do sistema";
      return r;
    }
    if (!named || !fs::exists(*named, ec)) {
      r.status = required ? CheckStatus::kFailure : CheckStatus::kWarning;
      r.detail = named ? "a chave " + RegistryTitle(key) + " aponta para um manifesto ausente: " + named->string()
                       : "não registrado (sem a chave " + RegistryTitle(key) + ")";
      r.remedy = (named || required ? "rode " : "se usa este navegador, rode ") + InstallCommand(target);
      return r;
    }
    file = *named;
  }
  if (!fs::exists(file, ec)) {
    if (const fs::path other = MisnamedManifest(file.parent_path()); !other.empty()) {
      r.status = CheckStatus::kFailure;
      r.detail = "manifesto com nome errado: " + other.string() + " (o navegador só procura " + kManifestFileName + ")";
      r.remedy = "remova " + other.string() + " e rode " + InstallCommand(target);
    } else if (required) {
      r.status = CheckStatus::kFailure;
      r.detail = "manifesto ausente: " + file.string();
      r.remedy = "rode " + InstallCommand(target);
    } else if (system_wide) {
      r.detail = "sem manifesto do usuário (" + file.string() + "); vale o do sistema";
    } else {
      r.status = CheckStatus::kWarning;
      r.detail = "não registrado (sem " + file.string() + ")";
      r.remedy = "se usa este navegador, rode " + InstallCommand(target);
    }
    return r;
  }
  registered = true;
  JudgeManifest(r, file, target.browser, configured, "rode " + InstallCommand(target), ServesText(target));
  return r;
}

// CheckSystemManifest checks a manifest installed for every user.
CheckResult CheckSystemManifest(Browser browser, const fs::path& file, const ExtensionIds& configured,
                                bool& registered) {
  CheckResult r;
  r.subject = "Navegador: " + std::string(BrowserTitle(browser)) + " (sistema)";
  registered = true;
  JudgeManifest(r, file, browser, configured,
                "reinstale o pacote native.app.orvo ou corrija " + file.string() + " (como administrador)",
                "vale para todos os usuários e perfis, exceto onde há um manifesto do usuário ou do perfil");
  return r;
}

}  // namespace

fs::path RegistrationTarget::ManifestPath() const {
  const fs::path folder = profile.empty() ? UserManifestFolder(browser) : ProfileManifestFolder(profile);
  return folder / kManifestFileName;
}

std::string RegistrationTarget::Title() const {
  std::string title(BrowserTitle(browser));
  if (!profile.empty()) title += " (perfil " + profile.string() + ")";
  return title;
}

fs::path RegistrationRecordPath() { return fs::absolute(PathFromUtf8(StateFolder())).lexically_normal() / kRecordName; }

RegistrationReport RegisterHost(const std::vector<RegistrationTarget>& targets, const std::string& executable,
                                const ExtensionIds& ids) {
  const fs::path record_path = RegistrationRecordPath();
  Record record = LoadRecord(record_path);
  RegistrationReport report;
  auto fail = [&report](RegistrationLine line, std::string why) {
    line.outcome = RegistrationOutcome::kFailed;
    line.note = std::move(why);
    report.lines.push_back(std::move(line));
    report.ok = false;
  };

  for (const RegistrationTarget& target : targets) {
    RegistrationLine line{target.Title(), target.ManifestPath(), RegistrationOutcome::kWritten, {}};
    if (!HasIds(target.browser, ids)) {
      line.outcome = RegistrationOutcome::kSkipped;
      line.note = IsChromiumFamily(target.browser) ? "nenhum id de extensão do Chrome/Chromium/Edge"
                                                   : "nenhum id de complemento do Firefox";
      report.lines.push_back(std::move(line));
      continue;
    }
    const std::string text = ManifestText(target.browser, executable, ids);
    std::vector<std::string> made;
    std::error_code ec;
    const bool folder_ok = MakeFolders(line.path.parent_path(), made, ec);
    AddFolders(record, made);
    if (!folder_ok) {
      std::string why = "pasta " + line.path.parent_path().string() + ": " + Reason(ec);
      fail(std::move(line), std::move(why));
      continue;
    }
    if (ReadWholeFile(line.path) == std::optional<std::string>(text)) {
      line.outcome = RegistrationOutcome::kUnchanged;
    } else {
      errno = 0;
      if (!WriteFileDurably(line.path, text)) {
        const std::error_code why(errno != 0 ? errno : EIO, std::generic_category());
        fail(std::move(line), why.message());
        continue;
      }
    }
    RecordedFile entry{
        std::string(BrowserName(target.browser)), Utf8FromPath(target.profile), Utf8FromPath(line.path), text, {}};
    const std::string key = RegistryKeyOf(target);
    RegistrationLine key_line{target.Title(), PathFromUtf8(RegistryTitle(key)), RegistrationOutcome::kUnchanged, {}};
    std::string key_failure;
    if (!key.empty()) {
      if (ReadManifestRegistration(target.browser) != std::optional<fs::path>(line.path)) {
        key_line.outcome = RegistrationOutcome::kWritten;
        if (!WriteManifestRegistration(target.browser, line.path, key_failure) && key_failure.empty()) {
          key_failure = "erro desconhecido";
        }
      }
      if (key_failure.empty()) entry.registry = key;
    }
    auto same = std::find_if(record.files.begin(), record.files.end(),
                             [&](const RecordedFile& f) { return f.path == entry.path; });
    if (same != record.files.end()) {
      // A key made by an earlier run stays recorded until it is removed.
      if (entry.registry.empty()) entry.registry = same->registry;
      *same = std::move(entry);
    } else {
      record.files.push_back(std::move(entry));
    }
    report.lines.push_back(std::move(line));
    if (!key_failure.empty()) {
      fail(std::move(key_line), std::move(key_failure));
    } else if (!key.empty()) {
      report.lines.push_back(std::move(key_line));
    }
  }

  std::string why;
  if (!SaveRecord(record_path, record, why)) {
    fail(RegistrationLine{"Registro", record_path, {}, {}}, why);
  }
  return report;
}

RegistrationReport UnregisterHost() {
  const fs::path record_path = RegistrationRecordPath();
  Record record = LoadRecord(record_path);
  RegistrationReport report;
  std::error_code ec;
  if (!fs::exists(record_path, ec)) return report;

  std::vector<RecordedFile> left;
  for (const RecordedFile& f : record.files) {
    std::string title(f.browser);
    if (auto b = BrowserByName(f.browser)) title = RegistrationTarget{*b, PathFromUtf8(f.profile)}.Title();
    const fs::path file = PathFromUtf8(f.path);
    RegistrationLine line{title, file, RegistrationOutcome::kRemoved, {}};
    const std::optional<std::string> now = ReadWholeFile(file);
    if (!fs::exists(file, ec)) {
      line.outcome = RegistrationOutcome::kAbsent;
    } else if (now != std::optional<std::string>(f.content)) {
      line.outcome = RegistrationOutcome::kKept;
      line.note = "o conteúdo mudou desde a instalação";
    } else if (!RemoveFileDurably(file)) {
      line.outcome = RegistrationOutcome::kFailed;
      line.note = std::error_code(errno, std::generic_category()).message();
      report.ok = false;
      left.push_back(f);
    }
    const RegistrationOutcome file_outcome = line.outcome;
    report.lines.push_back(std::move(line));
    const std::optional<Browser> browser = BrowserByName(f.browser);
    if (f.registry.empty() || !browser || file_outcome == RegistrationOutcome::kFailed) continue;
    // The key goes with the manifest it names, and only while it names it.
    RegistrationLine key_line{title, PathFromUtf8(RegistryTitle(f.registry)), RegistrationOutcome::kRemoved, {}};
    const std::optional<fs::path> named = ReadManifestRegistration(*browser);
    if (!named) {
      key_line.outcome = RegistrationOutcome::kAbsent;
    } else if (*named != file) {
      key_line.outcome = RegistrationOutcome::kKept;
      key_line.note = "aponta para outro manifesto: " + named->string();
    } else if (file_outcome == RegistrationOutcome::kKept) {
      key_line.outcome = RegistrationOutcome::kKept;
      key_line.note = "o manifesto foi mantido";
    } else if (std::string why; !RemoveManifestRegistration(*browser, why)) {
      key_line.outcome = RegistrationOutcome::kFailed;
      key_line.note = why;
      report.ok = false;
      left.push_back(f);
    }
    report.lines.push_back(std::move(key_line));
  }

  if (!left.empty()) {
    // What could not be removed stays recorded for the next attempt.
    record.files = std::move(left);
    std::string why;
    if (!SaveRecord(record_path, record, why)) {
      report.lines.push_back({"Registro", record_path, RegistrationOutcome::kFailed, why});
    }
    return report;
  }
  if (!RemoveFileDurably(record_path)) {
    report.lines.push_back({"Registro", record_path, RegistrationOutcome::kFailed,
                            std::error_code(errno, std::generic_category()).message()});
    report.ok = false;
    return report;
  }
  // Children before parents: a longer path is never a parent of a shorter one.
  std::vector<std::string> folders = record.folders;
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  for (const std::string& folder : folders) {
    const fs::path path = PathFromUtf8(folder);
    if (!fs::is_directory(path, ec)) continue;
    RegistrationLine line{"Pasta", path, RegistrationOutcome::kRemoved, {}};
    if (!fs::is_empty(path, ec) || !fs::remove(path, ec)) {
      line.outcome = RegistrationOutcome::kKept;
      line.note = ec ? ec.message() : "não está vazia";
    }
    report.lines.push_back(std::move(line));
  }
  return report;
}

std::vector<CheckResult> CheckBrowserRegistrations(const std::vector<fs::path>& profiles,
                                                   const ExtensionIds& configured, const fs::path& system_root) {
  std::vector<CheckResult> results;
  bool registered = false;
  for (Browser b : AllBrowsers()) {
    const std::vector<fs::path> system = SystemManifests(b, system_root);
    results.push_back(CheckTarget({b, {}}, configured, false, !system.empty(), registered));
    for (const fs::path& file : system) results.push_back(CheckSystemManifest(b, file, configured, registered));
    if (std::optional<CheckResult> missing = MissingMachineManifest(b, configured)) results.push_back(*missing);
  }

  std::vector<RegistrationTarget> asked;
  for (const fs::path& p : profiles) {
    const RegistrationTarget t{Browser::kChromium, fs::absolute(p).lexically_normal()};
    if (std::none_of(asked.begin(), asked.end(), [&](const RegistrationTarget& a) { return a.profile == t.profile; })) {
      asked.push_back(t);
    }
  }
  std::vector<RegistrationTarget> recorded;
  try {
    for (const RecordedFile& f : LoadRecord(RegistrationRecordPath()).files) {
      const auto b = BrowserByName(f.browser);
      if (!b || f.profile.empty()) continue;
      const fs::path profile = PathFromUtf8(f.profile);
      const auto same = [&](const RegistrationTarget& t) { return t.profile == profile; };
      if (std::none_of(asked.begin(), asked.end(), same) && std::none_of(recorded.begin(), recorded.end(), same)) {
        recorded.push_back({*b, profile});
      }
    }
  } catch (const std::exception& e) {
    results.push_back({"Registro de instalação", CheckStatus::kFailure, e.what(),
                       "remova o arquivo e rode native.app.orvo instalar de novo"});
  }
  for (const RegistrationTarget& t : recorded) {
    std::error_code ec;
    if (fs::is_directory(t.profile, ec)) {
      results.push_back(CheckTarget(t, configured, true, false, registered));
    } else {
      // A profile folder deleted since it was registered serves no browser.
      results.push_back({"Navegador: " + t.Title(), CheckStatus::kWarning,
                         "o perfil registrado não existe mais: " + t.profile.string(),
                         "rode native.app.orvo desinstalar e registre de novo os perfis em uso"});
    }
  }
  for (const RegistrationTarget& t : asked) results.push_back(CheckTarget(t, configured, true, false, registered));

  if (!registered) {
    results.push_back({"Navegadores", CheckStatus::kFailure, "nenhum navegador tem o manifesto do agente",
                       std::string("defina ") + settings::kExtensionIds +
                           " com os ids das extensões e rode native.app.orvo instalar"});
  }
  return results;
}

}  // namespace orvo
