#include "support/environment.h"

#include <stdlib.h>

#include <stdexcept>

#include "platform/windows_api.h"

namespace orvo::testing {
namespace {

// _wputenv_s changes the C library's copies (wide and narrow) and the
// process environment that GetEnvironmentVariableW reads, in one call; an
// empty value removes the variable.
void PutEnv(std::string_view name, std::string_view utf8_value) {
  const std::wstring wide_name = windows::Widen(name);
  const std::wstring wide_value = windows::Widen(utf8_value);
  if (const errno_t error = _wputenv_s(wide_name.c_str(), wide_value.c_str()); error != 0) {
    throw std::runtime_error("cannot set " + std::string(name) + ": error " + std::to_string(error));
  }
}

}  // namespace

void SetEnv(std::string_view name, std::string_view utf8_value) { PutEnv(name, utf8_value); }

void UnsetEnv(std::string_view name) { PutEnv(name, ""); }

std::optional<std::string> GetEnv(std::string_view name) {
  const std::wstring wide_name = windows::Widen(name);
  for (;;) {
    // An empty variable needs one unit (its terminator); an absent one none.
    const DWORD n = ::GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
    if (got < n) {
      value.resize(got);
      return windows::Narrow(value);
    }
    // The variable grew between the two calls: ask again.
  }
}

}  // namespace orvo::testing
