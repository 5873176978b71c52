// JSON string literals written the way both of the program's JSON wires
// expect them.
#pragma once

#include <string>
#include <string_view>

namespace orvo {

// WriteJsonString appends s as a JSON string: \" \\ \b \t \n \f \r, other
// controls as \u00XX (upper-case hex), everything else (solidus, non-ASCII)
// unescaped. Invalid UTF-8 becomes U+FFFD.
void WriteJsonString(std::string& out, std::string_view s);

}  // namespace orvo
