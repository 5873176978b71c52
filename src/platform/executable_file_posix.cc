/*
 * Finds the running program through Linux's /proc/self/exe link, and tests execute permission with
 * access, which judges by the real user ID.
 */
#include "platform/executable_file.h"

#include <unistd.h>

namespace orvo {

std::string ExecutablePath() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

bool IsExecutableFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace orvo
