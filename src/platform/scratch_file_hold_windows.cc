#include "platform/scratch_file_hold.h"

#include <chrono>

#include "platform/windows_api.h"

namespace orvo::scratch_hold {
namespace {

// A closed scratch file is read again by name at once (an archive, after its
// download); one untouched for this long belongs to no live run.
constexpr auto kLeftAfter = std::chrono::minutes(2);

}  // namespace

// The file is open without delete sharing while it is written, so no other
// run can remove it; nothing to list, since a terminated process runs no
// code.
bool Take(const std::filesystem::path&, std::FILE*, Hold*) { return true; }

void Release(Hold*) {}

bool RemoveIfLeft(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return false;
  ULARGE_INTEGER written{};
  written.LowPart = data.ftLastWriteTime.dwLowDateTime;
  written.HighPart = data.ftLastWriteTime.dwHighDateTime;
  FILETIME now_time{};
  ::GetSystemTimeAsFileTime(&now_time);
  ULARGE_INTEGER now{};
  now.LowPart = now_time.dwLowDateTime;
  now.HighPart = now_time.dwHighDateTime;
  // FILETIME counts 100-nanosecond steps.
  const auto age = std::chrono::duration<long long, std::ratio<1, 10'000'000>>(
      static_cast<long long>(now.QuadPart) - static_cast<long long>(written.QuadPart));
  if (age < kLeftAfter) return false;
  // Fails while any run has the file open.
  return ::DeleteFileW(path.c_str()) != FALSE;
}

}  // namespace orvo::scratch_hold
