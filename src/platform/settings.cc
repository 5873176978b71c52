/*
 * Looks settings up in the environment and then in a cached pair of JSON files. Get and GetList
 * ask the environment before FileValue, so a key set there is answered without touching the files;
 * the other typed getters parse the text Get returns. File lookups go through FilesLocked, which
 * fills g_files on first use and must be called with g_mutex held. Values leave as copies, since
 * Reload may empty the cache once the lock is released.
 */
#include "platform/settings.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/environment.h"
#include "platform/path_text.h"
#include "platform/system_folders.h"
#include "platform/whole_file.h"
#include "util/text_util.h"

namespace orvo::settings {
namespace {

#ifdef _WIN32
// A colon would cut a path such as C:\data after its drive letter.
constexpr char kListSeparator = ';';
#else
constexpr char kListSeparator = ':';
#endif

// One settings file as read.
struct FileLayer {
  std::string path;
  // Starts as an empty object so that an absent file can be searched like one without keys.
  nlohmann::json values = nlohmann::json::object();
};

struct FileValues {
  bool loaded = false;
  FileLayer user;  // read before the program's
  FileLayer program;
};

std::mutex g_mutex;
FileValues g_files;  // guarded by g_mutex

// Reads one file into layer; an absent file sets nothing. Raises
// SettingsError on a malformed file.
void LoadLayer(FileLayer* layer) {
  std::error_code ec;
  if (!std::filesystem::exists(PathFromUtf8(layer->path), ec)) return;
  const std::optional<std::string> texto = ReadWholeFile(PathFromUtf8(layer->path));
  if (!texto) throw SettingsError("Não foi possível ler o arquivo de configuração " + layer->path);
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(*texto);
  } catch (const nlohmann::json::exception& e) {
    throw SettingsError("Arquivo de configuração inválido " + layer->path + ": " + e.what());
  }
  if (!j.is_object()) {
    throw SettingsError("Arquivo de configuração inválido " + layer->path + ": o conteúdo deve ser um objeto JSON");
  }
  layer->values = std::move(j);
}

// Loads both files under g_mutex; raises SettingsError on a malformed one
// (and reads them again on the next lookup).
const FileValues& FilesLocked() {
  if (g_files.loaded) return g_files;
  // Filled locally and moved into g_files only after both loads succeed; a throw midway leaves
  // loaded false.
  FileValues files;
  files.user.path = UserFilePath();
  files.program.path = FilePath();
  LoadLayer(&files.user);
  LoadLayer(&files.program);
  files.loaded = true;
  g_files = std::move(files);
  return g_files;
}

// Null counts as unset, so a null in the user's file lets the program's value through. The pointer
// leads into the layer and is good only while g_mutex is held.
const nlohmann::json* LayerValue(const FileLayer& layer, std::string_view key) {
  auto it = layer.values.find(std::string(key));
  if (it == layer.values.end() || it->is_null()) return nullptr;
  return &*it;
}

// The value of key in the first file that sets it.
std::optional<nlohmann::json> FileValue(std::string_view key) {
  std::lock_guard lock(g_mutex);
  const FileValues& files = FilesLocked();
  for (const FileLayer* layer : {&files.user, &files.program}) {
    if (const nlohmann::json* value = LayerValue(*layer, key)) return *value;
  }
  return std::nullopt;
}

std::string BadValue(std::string_view key, const std::string& why) {
  return "Valor inválido para a configuração " + std::string(key) + ": " + why;
}

}  // namespace

std::string FilePath() {
  // Asks the environment directly: FilesLocked calls this with g_mutex held, and going through Get
  // could lock it a second time.
  if (auto p = EnvironmentValue(kSettingsFile)) return *p;
  return Utf8FromPath(PathFromUtf8(ExecutableFolder()) / "native.app.orvo.json");
}

std::string UserFilePath() {
  return Utf8FromPath(PathFromUtf8(UserConfigBase()) / "native.app.orvo" / "native.app.orvo.json");
}

Origin OriginOf(std::string_view key) {
  // Checked before the files are loaded, so a malformed file does not fail a key the environment
  // sets.
  if (EnvironmentValue(key)) return {Origin::Kind::kEnvironment, {}};
  std::lock_guard lock(g_mutex);
  const FileValues& files = FilesLocked();
  if (LayerValue(files.user, key) != nullptr) return {Origin::Kind::kUserFile, files.user.path};
  if (LayerValue(files.program, key) != nullptr) return {Origin::Kind::kProgramFile, files.program.path};
  return {};
}

std::vector<std::string> SetKeys() {
  std::set<std::string> keys;
  for (std::string& name : EnvironmentNames("ORVO_")) keys.insert(std::move(name));
  std::lock_guard lock(g_mutex);
  const FileValues& files = FilesLocked();
  for (const FileLayer* layer : {&files.user, &files.program}) {
    for (const auto& [key, value] : layer->values.items()) {
      // The search is limited to position 0, which makes it a prefix test.
      if (!value.is_null() && key.rfind("//", 0) != 0) keys.insert(key);
    }
  }
  return {keys.begin(), keys.end()};
}

std::optional<std::string> Get(std::string_view key) {
  if (auto v = EnvironmentValue(key)) return v;
  auto j = FileValue(key);
  if (!j) return std::nullopt;
  if (j->is_string()) return j->get<std::string>();
  // The JSON text is what GetInt and GetBool parse: 15 becomes "15" and true becomes "true".
  if (j->is_number_integer() || j->is_number_unsigned() || j->is_boolean()) return j->dump();
  if (j->is_number_float()) return j->dump();
  throw SettingsError(BadValue(key, "esperado texto, número ou booleano"));
}

std::string GetOr(std::string_view key, std::string_view fallback) {
  auto v = Get(key);
  return v ? *v : std::string(fallback);
}

long long GetInt(std::string_view key, long long fallback, long long min, long long max) {
  auto v = Get(key);
  if (!v) return fallback;
  long long n = 0;
  std::size_t used = 0;
  try {
    n = std::stoll(*v, &used, 10);
  } catch (const std::exception&) {
    // No digits, or a number too large for long long, ends in the same error as trailing text.
    used = 0;
  }
  // The whole text must be used: "15s" stops at 2 of 3 characters and "1.0" at 1 of 3, so both are
  // refused.
  if (used == 0 || used != v->size()) throw SettingsError(BadValue(key, "\"" + *v + "\" não é um número inteiro"));
  // Both bounds are allowed; the fallback returned above is not checked against them.
  if (n < min || n > max) {
    throw SettingsError(BadValue(key, *v + " fora do intervalo " + std::to_string(min) + " a " + std::to_string(max)));
  }
  return n;
}

bool GetBool(std::string_view key, bool fallback) {
  auto v = Get(key);
  if (!v) return fallback;
  std::string s;
  // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined.
  for (char c : *v) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (s == "true" || s == "1" || s == "yes") return true;
  if (s == "false" || s == "0" || s == "no") return false;
  throw SettingsError(BadValue(key, "\"" + *v + "\" não é um valor booleano"));
}

std::vector<std::string> GetList(std::string_view key) {
  std::vector<std::string> out;
  if (auto v = EnvironmentValue(key)) {
    for (std::string_view item : Split(*v, kListSeparator)) {
      // Empty items are dropped, so "a::b" split at colons gives a and b. A lone separator gives
      // an empty list that still overrides the files.
      if (!item.empty()) out.emplace_back(item);
    }
    return out;
  }
  auto j = FileValue(key);
  if (!j) return out;
  // A plain string in a file is one item and is not split, even when it contains the separator.
  if (j->is_string()) {
    out.push_back(j->get<std::string>());
    return out;
  }
  if (!j->is_array()) throw SettingsError(BadValue(key, "esperada uma lista de textos"));
  for (const auto& e : *j) {
    if (!e.is_string()) throw SettingsError(BadValue(key, "esperada uma lista de textos"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

void Reload() {
  std::lock_guard lock(g_mutex);
  g_files = FileValues{};
}

}  // namespace orvo::settings
