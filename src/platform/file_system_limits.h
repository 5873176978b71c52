// What the file system holding a folder can still take: the space left for
// the current user, and the longest name and path it accepts (for names the
// program builds from outside text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvo {

// FreeSpace returns the bytes the current user may still write on the file
// system holding `folder`, or nothing when the system cannot tell (a folder
// that does not exist, for one).
std::optional<std::uintmax_t> FreeSpace(const std::filesystem::path& folder);

// MaxFileNameBytes returns the longest name a file in folder may have, in
// bytes; 255 (the common limit) when the system does not say.
std::size_t MaxFileNameBytes(const std::filesystem::path& folder);

// MaxPathBytes returns the longest path, in bytes, that may name a file in
// `folder`'s file system; 4095 (the common limit) when the system does not
// say.
std::size_t MaxPathBytes(const std::filesystem::path& folder);

}  // namespace orvo
