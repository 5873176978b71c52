#include "platform/file_stamp.h"

#include "platform/windows_api.h"

namespace orvo {

std::optional<FileStamp> ReadFileStamp(const std::filesystem::path& path) {
  // Opening for attributes only follows links, as the stamp of what a reader
  // of the path gets.
  const windows::HandlePtr file = windows::OwnHandle(
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  // FILETIME counts 100 ns ticks since 1601-01-01 UTC.
  constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;
  const std::int64_t ticks =
      (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
  const std::int64_t size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return FileStamp{(ticks - kTicksFrom1601To1970) * 100, size};
}

}  // namespace orvo
