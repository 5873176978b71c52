/*
 * Finds the running program's path with a growing buffer, and judges whether a file can be started
 * by its image type or its script extension.
 */
#include "platform/executable_file.h"

#include <cwctype>
#include <string>

#include "platform/windows_api.h"

namespace orvo {

std::string ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    // A full buffer means the path was cut off, so only a smaller count is a complete result.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    // Bounds the doubling: from 260 characters the buffer reaches 33280 and is not grown again.
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::canonical(std::filesystem::path(buffer), ec);
  // If links cannot be resolved, the path as Windows reported it is returned.
  return windows::Narrow(ec ? buffer : resolved.wstring());
}

bool IsExecutableFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  // A program image the loader accepts; scripts run through cmd.exe too,
  // which is how a browser starts a host.
  DWORD kind = 0;
  if (::GetBinaryTypeW(path.c_str(), &kind)) return true;
  std::wstring extension = path.extension().wstring();
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  return extension == L".bat" || extension == L".cmd";
}

}  // namespace orvo
