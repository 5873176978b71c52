// Reading a whole file into memory, for the small files the program loads
// at once (settings, certificates, event documents).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orvo {

// ReadWholeFile returns the file's bytes, or nothing when it cannot be opened
// or read; callers give the reason in their own words.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace orvo
