#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/settings.h"

namespace orvo {
namespace fs = std::filesystem;

std::string ExecutableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path().string();
  return exe.parent_path().string();
}

std::string ProgramFolder() {
  if (auto dir = settings::Get(settings::kDataDir)) return *dir;
  return ExecutableFolder();
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return fs::current_path().string();
}

namespace {

// Reads XDG_DOCUMENTS_DIR="$HOME/Documentos" from user-dirs.dirs.
std::string XdgDocumentsFromFile(const std::string& home) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path file = (config != nullptr && *config != '\0') ? fs::path(config) : fs::path(home) / ".config";
  file /= "user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    return value;
  }
  return {};
}

}  // namespace

std::string DocumentsFolder() {
  if (auto dir = settings::Get(settings::kDocumentsDir)) return *dir;
  const std::string home = HomeFolder();
  std::error_code ec;
  if (const char* xdg = std::getenv("XDG_DOCUMENTS_DIR"); xdg != nullptr && *xdg != '\0' && fs::is_directory(xdg, ec)) {
    return xdg;
  }
  std::string from_file = XdgDocumentsFromFile(home);
  if (!from_file.empty() && fs::is_directory(from_file, ec)) return from_file;
  return home;
}

std::string CacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  fs::path base = (xdg != nullptr && *xdg != '\0') ? fs::path(xdg) : fs::path(HomeFolder()) / ".cache";
  return (base / "native.app.orvo").string();
}

std::string TempFolder() {
  std::error_code ec;
  fs::path t = fs::temp_directory_path(ec);
  return ec ? std::string("/tmp") : t.string();
}

}  // namespace orvo
