#include "platform/durable_file.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/windows_api.h"

namespace orvo {
namespace {

bool WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace

bool WriteFileDurably(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path tmp = path.wstring() + L".tmp";
  // A link or junction is never written through: one left under the
  // temporary name is removed (not its target), the file is only ever
  // created new, and the rename replaces a link under `path` itself.
  ::DeleteFileW(tmp.c_str());
  const windows::LocalPtr<void> descriptor = windows::OwnerOnlyDescriptor();
  SECURITY_ATTRIBUTES owner_only{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
  {
    const windows::HandlePtr file =
        windows::OwnHandle(::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, descriptor ? &owner_only : nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
      windows::SetErrnoFromLastError();
      return false;
    }
    if (!WriteAll(file.get(), bytes) || !::FlushFileBuffers(file.get())) {
      windows::SetErrnoFromLastError();
      ::DeleteFileW(tmp.c_str());
      return false;
    }
  }
  // Write-through: the rename is on the disk when the call returns.
  if (!::MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    windows::SetErrnoFromLastError();
    ::DeleteFileW(tmp.c_str());
    return false;
  }
  return true;
}

bool RemoveFileDurably(const std::filesystem::path& path) {
  if (::DeleteFileW(path.c_str())) return true;
  const DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
  windows::SetErrnoFromLastError();
  return false;
}

}  // namespace orvo
