/*
 * Reads variables through the wide-character Windows calls, converting names and values between
 * UTF-8 and UTF-16 at the edges.
 */
#include "platform/environment.h"

#include <cwchar>

#include "platform/windows_api.h"

namespace orvo {

std::optional<std::string> EnvironmentValue(std::string_view name) {
  const std::wstring wide_name = windows::Widen(name);
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    // The size includes the terminator, so 1 means an empty value and 0 a failed lookup.
    if (n <= 1) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
    if (got == 0) return std::nullopt;
    // On success the count leaves out the terminator: "abc" gives n = 4 and got = 3. A larger
    // result is the size now needed.
    if (got < n) {
      value.resize(got);
      return windows::Narrow(value);
    }
    // The variable grew between the two calls: ask again.
  }
}

std::vector<std::string> EnvironmentNames(std::string_view prefix) {
  std::vector<std::string> out;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return out;
  // The block is a run of terminated strings closed by an empty one.
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    const std::string text = windows::Narrow(entry);
    const std::size_t equals = text.find('=', 1);  // "=C:" entries begin with one
    if (equals == std::string::npos || equals + 1 == text.size()) continue;
    if (std::string_view(text).substr(0, prefix.size()) == prefix) out.push_back(text.substr(0, equals));
  }
  ::FreeEnvironmentStringsW(block);
  return out;
}

}  // namespace orvo
