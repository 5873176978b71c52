/*
 * Answers each question with one statvfs or pathconf call on the folder, and gives nothing or the
 * common figure when that call yields no number.
 */
#include "platform/file_system_limits.h"

#include <sys/statvfs.h>
#include <unistd.h>

namespace orvo {

std::optional<std::uintmax_t> FreeSpace(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 10 blocks of 4096
  // give 40960 bytes.
  return static_cast<std::uintmax_t>(info.f_bavail) * static_cast<std::uintmax_t>(info.f_frsize);
}

std::size_t MaxFileNameBytes(const std::filesystem::path& folder) {
  constexpr std::size_t kCommon = 255;
  const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<std::size_t>(n) : kCommon;
}

std::size_t MaxPathBytes(const std::filesystem::path& folder) {
  constexpr std::size_t kCommon = 4095;
  // The system's figure counts the terminating NUL.
  const long n = ::pathconf(folder.c_str(), _PC_PATH_MAX);
  return n > 1 ? static_cast<std::size_t>(n) - 1 : kCommon;
}

}  // namespace orvo
