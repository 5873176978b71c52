/*
 * Reads variables through getenv and the environ array, copying results into strings the caller
 * owns; both functions treat an empty value as unset.
 */
#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>

namespace orvo {

std::optional<std::string> EnvironmentValue(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

std::vector<std::string> EnvironmentNames(std::string_view prefix) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    // Skips entries without '=' and those where nothing follows it.
    if (equals == std::string_view::npos || equals + 1 == text.size()) continue;
    if (text.substr(0, prefix.size()) == prefix) out.emplace_back(text.substr(0, equals));
  }
  return out;
}

}  // namespace orvo
