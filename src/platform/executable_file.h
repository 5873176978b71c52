// The running program's own file, and whether a file can be started as a
// program: what a browser needs from the path it is given.
#pragma once

#include <filesystem>
#include <string>

namespace orvo {

// ExecutablePath returns the absolute path of the running executable, links
// resolved; empty when the system cannot tell.
std::string ExecutablePath();

// IsExecutableFile tells whether path names a regular file (after links)
// that this user may execute.
bool IsExecutableFile(const std::filesystem::path& path);

}  // namespace orvo
