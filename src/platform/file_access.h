// Access rights of files and folders the program creates for its user.
#pragma once

#include <filesystem>

namespace orvo {

// RestrictToOwner lets only the current user read, write and enter the file
// or folder at path; false when the system refused the change.
bool RestrictToOwner(const std::filesystem::path& path);

}  // namespace orvo
