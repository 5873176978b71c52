/*
 * Works out the folders from /proc, the environment and the password database, with a fallback
 * behind each source. The cache, state, data and configuration folders lie below HomeFolder when
 * their own variable does not decide, and the Wine folder always does, so a change to HomeFolder
 * moves them all. Nothing is cached: a changed environment shows in the next call.
 */
#include "platform/system_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvo {
namespace fs = std::filesystem;
namespace {

// An empty variable counts as unset; otherwise it would yield an empty base folder.
const char* NonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

// Reads XDG_DOCUMENTS_DIR="$HOME/Documentos" from user-dirs.dirs.
std::string XdgDocumentsFromFile(const std::string& home) {
  const char* config = NonEmptyEnv("XDG_CONFIG_HOME");
  fs::path file = config != nullptr ? fs::path(config) : fs::path(home) / ".config";
  file /= "user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    // The key must begin the line, so an entry commented out with "#" is passed over, and the
    // first match ends the search.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // With home "/home/u", the value "$HOME/Documentos" becomes "/home/u/Documentos"; 5 is the
    // length of "$HOME".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    return value;
  }
  return {};
}

}  // namespace

std::string ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path().string();
  return exe.parent_path().string();
}

std::string HomeFolder() {
  if (const char* home = NonEmptyEnv("HOME")) return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return fs::current_path().string();
}

std::string UserDocumentsFolder() {
  const std::string home = HomeFolder();
  std::error_code ec;
  // A variable that names no existing folder does not end the search: the file is tried next. With
  // ec, a failed look-up counts as "not a folder" instead of throwing.
  if (const char* xdg = NonEmptyEnv("XDG_DOCUMENTS_DIR"); xdg != nullptr && fs::is_directory(xdg, ec)) return xdg;
  std::string from_file = XdgDocumentsFromFile(home);
  if (!from_file.empty() && fs::is_directory(from_file, ec)) return from_file;
  return home;
}

std::string UserCacheBase() {
  const char* xdg = NonEmptyEnv("XDG_CACHE_HOME");
  return xdg != nullptr ? std::string(xdg) : (fs::path(HomeFolder()) / ".cache").string();
}

std::string UserConfigBase() {
  const char* xdg = NonEmptyEnv("XDG_CONFIG_HOME");
  // A relative value is passed over, since it would shift with the current folder.
  if (xdg != nullptr && fs::path(xdg).is_absolute()) return xdg;
  return (fs::path(HomeFolder()) / ".config").string();
}

std::string UserStateBase() {
  const char* xdg = NonEmptyEnv("XDG_STATE_HOME");
  return xdg != nullptr ? std::string(xdg) : (fs::path(HomeFolder()) / ".local" / "state").string();
}

std::string UserDataBase() {
  const char* xdg = NonEmptyEnv("XDG_DATA_HOME");
  return xdg != nullptr ? std::string(xdg) : (fs::path(HomeFolder()) / ".local" / "share").string();
}

std::string WindowsDriveFolder() { return (fs::path(HomeFolder()) / ".wine" / "drive_c").string(); }

std::string TempFolder() {
  std::error_code ec;
  fs::path t = fs::temp_directory_path(ec);
  return ec ? std::string("/tmp") : t.string();
}

bool ProgramFolderKeepsData() { return true; }

}  // namespace orvo
