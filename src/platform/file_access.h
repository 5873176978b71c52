// Access rights of files and folders the program creates for its user, and
// creating a file only where nothing (not even a link) has the name.
#pragma once

#include <cstdio>
#include <filesystem>

namespace orvo {

// RestrictNewFilesToOwner makes every file and folder this process creates
// from now on readable by its user alone (the process's umask on POSIX; on
// Windows the per-user folders the program writes in already are).
void RestrictNewFilesToOwner();

// RestrictToOwner lets only the current user read, write and enter the file
// or folder at path; false when the system refused the change.
bool RestrictToOwner(const std::filesystem::path& path);

// OpenNewFile creates the file at path and opens it for writing bytes, only
// when nothing exists under that name, so a name taken in the meantime (or a
// link planted under it) is never opened. Returns null with errno set
// (EEXIST when the name is taken) on failure; the caller closes the stream.
std::FILE* OpenNewFile(const std::filesystem::path& path);

}  // namespace orvo
