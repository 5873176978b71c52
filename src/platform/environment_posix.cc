/*
 * Looks up one variable with getenv, copying the name because a string_view need not be
 * null-terminated.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace orvo {

std::optional<std::string> EnvironmentValue(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

}  // namespace orvo
