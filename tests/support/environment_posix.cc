/*
 * Sets, removes and reads environment variables of the test process through the C library, turning
 * a failed change into an exception with the errno text.
 */
#include "support/environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace orvo::testing {

void SetEnv(std::string_view name, std::string_view utf8_value) {
  // A string_view need not end in a zero byte, so both are copied into strings first; the 1 makes
  // setenv replace an existing value.
  if (setenv(std::string(name).c_str(), std::string(utf8_value).c_str(), 1) != 0) {
    throw std::runtime_error("cannot set " + std::string(name) + ": " + std::strerror(errno));
  }
}

void UnsetEnv(std::string_view name) {
  if (unsetenv(std::string(name).c_str()) != 0) {
    throw std::runtime_error("cannot unset " + std::string(name) + ": " + std::strerror(errno));
  }
}

std::optional<std::string> GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  // An unset variable gives nullopt, while one set to nothing gives an empty string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace orvo::testing
