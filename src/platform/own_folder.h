// Folders that hold the program's private state must be the user's own: a
// link put in their place, or a folder another account owns, would let
// someone else read or steer what the program writes there.
#pragma once

#include <filesystem>
#include <string>

namespace orvo {

// MakeOwnFolder makes `path` (and missing parents) when missing, readable by
// the current user alone, and checks that `path` itself is a real folder
// (not a link or junction) owned by the current user. Raises
// std::runtime_error naming the folder otherwise.
void MakeOwnFolder(const std::filesystem::path& path);

}  // namespace orvo
