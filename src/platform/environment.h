// The process environment as the program's UTF-8 text. On Windows the narrow
// C library view holds the system code page's bytes, so a value outside ASCII
// (a user folder named "João") only arrives intact through this seam.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

// EnvironmentValue returns the variable's value, or nothing when it is unset
// or empty.
std::optional<std::string> EnvironmentValue(std::string_view name);

// EnvironmentNames returns the names of the variables set (not empty) whose
// name starts with prefix.
std::vector<std::string> EnvironmentNames(std::string_view prefix);

}  // namespace orvo
