// Files that must survive a crash or a killed process once written: the
// content reaches the disk before the file appears under its name.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvo {

// WriteFileDurably writes `bytes` to a temporary file beside `path`, readable
// and writable by the current user only, flushes it to the disk, renames it
// to `path` (replacing a file there) and flushes the folder, so after a crash
// `path` holds either nothing new or all of `bytes`. Returns false on any
// failure, leaving no temporary file behind.
[[nodiscard]] bool WriteFileDurably(const std::filesystem::path& path, std::string_view bytes);

// RemoveFileDurably removes `path` and flushes its folder; false when the
// file could not be removed (a missing file counts as removed).
[[nodiscard]] bool RemoveFileDurably(const std::filesystem::path& path);

}  // namespace orvo
