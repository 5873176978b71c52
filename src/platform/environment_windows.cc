/*
 * Reads a variable through the wide Windows API in two calls, size then value, and returns it as
 * UTF-8.
 */
#include "platform/environment.h"

#include "platform/windows_api.h"

namespace orvo {

std::optional<std::string> EnvironmentValue(std::string_view name) {
  const std::wstring wide_name = windows::Widen(name);
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    // The size includes the terminator: 0 means unset, 1 means empty.
    if (n <= 1) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
    if (got == 0) return std::nullopt;
    // On success the count excludes the terminator, so it is below n.
    if (got < n) {
      value.resize(got);
      return windows::Narrow(value);
    }
    // The variable grew between the two calls: ask again.
  }
}

}  // namespace orvo
