#include "platform/scratch_file_hold.h"

#include <io.h>

#include "platform/windows_api.h"

namespace orvo::scratch_hold {
namespace {

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{}, y{};
  return ::GetFileInformationByHandle(a, &x) && ::GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

bool Take(const std::filesystem::path& path, std::FILE* file, Hold* hold) {
  // Reading, sharing reading and writing (the stream writes it) but not
  // deletion: until it is closed, no one can delete or rename the file.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // Gone already: another name. Any other refusal leaves the file unheld,
  // but still kept from others while its stream is open.
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() != ERROR_FILE_NOT_FOUND;
  const auto stream = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (stream == INVALID_HANDLE_VALUE || !SameFile(handle, stream)) {
    ::CloseHandle(handle);
    return false;
  }
  hold->lock = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

void Loosen(Hold* hold) {
  if (hold->lock != -1) {
    ::CloseHandle(reinterpret_cast<HANDLE>(hold->lock));
    hold->lock = -1;
  }
}

// Nothing to list: a terminated process runs no code.
void Release(Hold* hold) { Loosen(hold); }

bool RemoveIfLeft(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return false;
  // Fails while a live run holds the file.
  return ::DeleteFileW(path.c_str()) != FALSE;
}

}  // namespace orvo::scratch_hold
