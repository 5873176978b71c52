// Environment variables for tests, as UTF-8 text on every system: set,
// removed, read, and put back as they were when a scope ends. On Windows the
// narrow C library calls take the system code page, so a value outside ASCII
// (a folder named "configuração") only arrives intact through these.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvo::testing {

// SetEnv sets the variable in this process's environment, where both the C
// library and the system's own calls read it. An empty value removes the
// variable on Windows, whose C library keeps no empty ones (the program
// reads an empty variable as unset on every system). Raises
// std::runtime_error when the system refuses.
void SetEnv(std::string_view name, std::string_view utf8_value);

// UnsetEnv removes the variable; removing an absent one is no error.
void UnsetEnv(std::string_view name);

// GetEnv returns the variable's value, or nothing when it is unset.
std::optional<std::string> GetEnv(std::string_view name);

// ScopedEnv sets (or, with nullopt, unsets) environment variables and puts
// the previous values back, in reverse order, when it dies.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::optional<std::string>& value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace orvo::testing
