#include "platform/folders.h"

#include <filesystem>

#include "platform/settings.h"
#include "platform/system_folders.h"

namespace orvo {

std::string ProgramFolder() {
  if (auto dir = settings::Get(settings::kDataDir)) return *dir;
  return ExecutableFolder();
}

std::string DocumentsFolder() {
  if (auto dir = settings::Get(settings::kDocumentsDir)) return *dir;
  return UserDocumentsFolder();
}

std::string StateFolder() {
  if (auto dir = settings::Get(settings::kStateDir)) return *dir;
  return (std::filesystem::path(UserStateBase()) / "native.app.orvo").string();
}

std::string CacheFolder() {
  return (std::filesystem::path(UserCacheBase()) / "native.app.orvo").string();
}

}  // namespace orvo
