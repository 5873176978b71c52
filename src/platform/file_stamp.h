// A file's modification time and size, read with one call to the system, so
// a cache can notice a changed file without reading it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvo {

struct FileStamp {
  std::int64_t modified_ns = 0;  // modification time, nanoseconds since 1970-01-01 UTC
  std::int64_t size = 0;         // bytes
  bool operator==(const FileStamp&) const = default;
};

// ReadFileStamp returns the stamp of the file at path, or nothing when the
// file cannot be looked at (missing, or not reachable by this user).
std::optional<FileStamp> ReadFileStamp(const std::filesystem::path& path);

}  // namespace orvo
