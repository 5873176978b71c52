/*
 * Changes environment variables for the length of a scope, noting each previous value before the
 * change.
 */
#include "support/environment.h"

namespace orvo::testing {

ScopedEnv::ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
  for (const auto& [name, value] : values) Set(name, value);
}

void ScopedEnv::Set(const std::string& name, const std::optional<std::string>& value) {
  // A variable set twice is saved twice; undoing in reverse order ends with the oldest value, the
  // one from before the scope.
  saved_.emplace_back(name, GetEnv(name));
  if (value) {
    SetEnv(name, *value);
  } else {
    UnsetEnv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    try {
      if (it->second) {
        SetEnv(it->first, *it->second);
      } else {
        UnsetEnv(it->first);
      }
    } catch (const std::exception&) {
      // A destructor does not throw; the next variable is still put back.
    }
  }
}

}  // namespace orvo::testing
