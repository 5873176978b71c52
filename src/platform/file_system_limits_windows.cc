#include "platform/file_system_limits.h"

#include "platform/windows_api.h"

namespace orvo {
namespace {

// The root of the volume holding folder ("C:\", or a mount point's folder).
std::wstring VolumeRoot(const std::filesystem::path& folder) {
  wchar_t root[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(folder.c_str(), root, MAX_PATH + 1)) return {};
  return root;
}

}  // namespace

std::optional<std::uintmax_t> FreeSpace(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return std::nullopt;
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return static_cast<std::uintmax_t>(available.QuadPart);
}

// Windows counts both limits in UTF-16 units; a UTF-8 name never has fewer
// bytes than UTF-16 units, so the figures are safe limits in bytes.
std::size_t MaxFileNameBytes(const std::filesystem::path& folder) {
  constexpr std::size_t kCommon = 255;
  const std::wstring root = VolumeRoot(folder);
  DWORD longest = 0;
  if (root.empty() || !::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, &longest, nullptr, nullptr, 0) ||
      longest == 0) {
    return kCommon;
  }
  return longest;
}

std::size_t MaxPathBytes(const std::filesystem::path&) {
  // Without the long-path opt-in a path has MAX_PATH units, NUL included.
  return MAX_PATH - 1;
}

}  // namespace orvo
