#include "certificates/nss_database.h"

#include <fstream>

#include "certificates/certificate_settings.h"
#include "certificates/pkcs11_source.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/shared_library.h"
#include "util/text_util.h"

namespace orvo {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNone = "none";
// softokn numbers the tokens it opens from its "tokens" argument; 4 is the
// first number it leaves to databases of the caller's choice.
constexpr unsigned long kFirstSlotId = 4;

std::string WithPrefix(const std::string& database) {
  if (database.rfind("sql:", 0) == 0 || database.rfind("dbm:", 0) == 0) return database;
  return "sql:" + database;
}

// A database folder softokn can open read-only: the files of the format
// named by the prefix exist (a missing one fails the whole module).
bool HoldsDatabase(const fs::path& folder, bool sql) {
  std::error_code ec;
  return fs::is_regular_file(folder / (sql ? "cert9.db" : "cert8.db"), ec);
}

// The home folder shortened to "~" in labels.
std::string ShortPath(const fs::path& path) {
  const std::string text = path.string();
  const std::string home = HomeFolder();
  if (!home.empty() && text.rfind(home + "/", 0) == 0) return "~" + text.substr(home.size());
  return text;
}

}  // namespace

std::vector<NssDatabase> FirefoxProfileDatabases(const fs::path& firefox_folder) {
  std::vector<NssDatabase> out;
  std::ifstream in(firefox_folder / "profiles.ini");
  if (!in) return out;
  struct Profile {
    std::string name, path;
    bool relative = true;
  };
  std::vector<Profile> profiles;
  bool in_profile = false;
  for (std::string line; std::getline(in, line);) {
    std::string_view l = TrimBlanks(line);
    if (l.empty() || l[0] == ';' || l[0] == '#') continue;
    if (l.front() == '[') {
      in_profile = l.rfind("[Profile", 0) == 0;
      if (in_profile) profiles.emplace_back();
      continue;
    }
    const std::size_t eq = l.find('=');
    if (!in_profile || eq == std::string_view::npos) continue;
    const std::string_view name = TrimBlanks(l.substr(0, eq));
    const std::string value(TrimBlanks(l.substr(eq + 1)));
    if (name == "Name") profiles.back().name = value;
    if (name == "Path") profiles.back().path = value;
    if (name == "IsRelative") profiles.back().relative = value != "0";
  }
  for (const Profile& p : profiles) {
    if (p.path.empty()) continue;
    const fs::path folder = p.relative ? firefox_folder / p.path : fs::path(p.path);
    const bool sql = HoldsDatabase(folder, true);
    if (!sql && !HoldsDatabase(folder, false)) continue;  // a profile never started holds none yet
    out.push_back({"Firefox, perfil " + (p.name.empty() ? p.path : p.name), (sql ? "sql:" : "dbm:") + folder.string()});
  }
  return out;
}

std::vector<NssDatabase> BrowserNssDatabases() {
  std::vector<NssDatabase> out;
  if (auto configured = settings::Get(settings::kNssDb)) {
    if (*configured == kNone || configured->empty()) return out;
    const std::string db = WithPrefix(*configured);
    out.push_back({"Base NSS " + ShortPath(db.substr(4)), db});
    NssInitArgs(out);  // refuses a path softokn could not be given
    return out;
  }
  const fs::path home = HomeFolder();
  if (const fs::path pki = home / ".pki" / "nssdb"; HoldsDatabase(pki, true)) {
    out.push_back({"Base NSS " + ShortPath(pki), "sql:" + pki.string()});
  }
  for (NssDatabase& db : FirefoxProfileDatabases(home / ".mozilla" / "firefox")) {
    // A profile folder whose name softokn could not be given is left out.
    if (db.database.find_first_of("'\"[]<>") == std::string::npos) out.push_back(std::move(db));
  }
  return out;
}

unsigned long NssSlotId(std::size_t index) { return kFirstSlotId + static_cast<unsigned long>(index); }

std::string NssInitArgs(const std::vector<NssDatabase>& databases) {
  std::string tokens;
  for (std::size_t i = 0; i < databases.size(); ++i) {
    const std::string db = WithPrefix(databases[i].database);
    if (db.find_first_of("'\"[]<>") != std::string::npos) {
      throw SettingsError("Valor inválido para a configuração " + std::string(settings::kNssDb) +
                          ": o caminho não pode conter aspas, colchetes nem os sinais < e >");
    }
    tokens += (i == 0 ? "" : " ") + std::to_string(NssSlotId(i)) + "=[configdir='" + db +
              "' certPrefix='' keyPrefix='' tokenDescription='Base " + std::to_string(i + 1) + "' flags=readOnly]";
  }
  const std::string first = databases.empty() ? std::string() : WithPrefix(databases.front().database);
  return "configdir='" + first + "' certPrefix='' keyPrefix='' secmod='secmod.db' flags=readOnly tokens=<" + tokens +
         ">";
}

std::string FindSoftokn() {
  if (auto path = settings::Get(settings::kNssSoftokn)) return *path;
  return FindSystemLibrary(SystemLibrary::kNssSoftokn);
}

std::unique_ptr<CertificateSource> NssDatabaseSource(const std::vector<NssDatabase>& databases) {
  if (databases.empty()) return nullptr;
  const std::string softokn = FindSoftokn();
  if (softokn.empty()) return nullptr;
  std::map<unsigned long, Pkcs11Source::SlotName> names;
  for (std::size_t i = 0; i < databases.size(); ++i) {
    names[NssSlotId(i)] = {databases[i].label, "NSS: " + databases[i].label + " (" + databases[i].database + ")"};
  }
  return std::make_unique<Pkcs11Source>(softokn, NssInitArgs(databases), std::move(names));
}

}  // namespace orvo
