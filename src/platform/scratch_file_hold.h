// The system side of ScratchFile (platform/scratch_file.h): how a live run
// marks its scratch files as in use, so that another run's clean-up leaves
// them alone, and how they go when the process is told to stop.
//
// On POSIX systems a scratch file is held by an advisory lock (flock) on a
// descriptor kept open for the file's whole life, and listed in a fixed table
// that the handler of SIGTERM, SIGINT and SIGHUP empties (unlinking each
// listed file) before the signal ends the process as it would have. On
// Windows the hold is a handle kept open without delete sharing, so no other
// process can delete the file (nor this one rename it: Loosen closes it
// first); a terminated process runs no code, so its files are left to the
// next run. Any thread; the table is safe to use from a signal handler.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace orvo::scratch_hold {

struct Hold {
  std::intptr_t lock = -1;  // descriptor or handle holding the file, or -1
  int slot = -1;            // entry in the termination table, or -1
};

// Take marks the new file at path, open as file, as this run's: locked and
// listed for removal on termination. False when the name no longer leads to
// that file (another run's clean-up removed it before the lock was taken):
// the caller closes it and picks another name.
bool Take(const std::filesystem::path& path, std::FILE* file, Hold* hold);

// Loosen lets this process rename or remove the file, which another run may
// then remove too (Windows closes the hold; POSIX keeps the lock, which does
// not stand in the way).
void Loosen(Hold* hold);

// Release takes the file off the termination table and drops the hold; the
// caller has removed or renamed it already.
void Release(Hold* hold);

// RemoveIfLeft removes the scratch file at path when no live run holds it (a
// regular file of this user, not a link); true when it was removed.
bool RemoveIfLeft(const std::filesystem::path& path);

}  // namespace orvo::scratch_hold
