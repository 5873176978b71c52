// The longest file name (one path component, in bytes) a folder's file
// system accepts, for names the program builds from outside text.
#pragma once

#include <cstddef>
#include <filesystem>

namespace orvo {

// MaxFileNameBytes returns the longest name a file in folder may have, in
// bytes; 255 (the common limit) when the system does not say.
std::size_t MaxFileNameBytes(const std::filesystem::path& folder);

}  // namespace orvo
