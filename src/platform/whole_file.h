// Whole-file reads and writes, for the small files the program handles at
// once (settings, certificates, event documents, error files).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvo {

// ReadWholeFile returns the file's bytes, or nothing when it cannot be opened
// or read; callers give the reason in their own words.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// WriteWholeFile creates or replaces the file with bytes: they go to a new
// hidden file in the same folder, which takes the name only once complete,
// so a failure (a full or read-only disk) leaves neither a partial file nor
// a changed one. A link at path is replaced, not followed. Returns false,
// with errno saying why, when the file could not be written in full.
[[nodiscard]] bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

}  // namespace orvo
