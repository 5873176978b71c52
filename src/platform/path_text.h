// Paths to and from the program's UTF-8 text. The narrow path constructor and
// path::string() use the system's code page where paths are wide (Windows),
// so a name outside ASCII only survives the trip through these two.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvo {

// PathFromUtf8 returns the path named by UTF-8 text.
std::filesystem::path PathFromUtf8(std::string_view utf8);

// Utf8FromPath returns a path's name as UTF-8 text, with the system's
// separators.
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace orvo
