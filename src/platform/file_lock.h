// An exclusive lock on a file that the operating system holds for this
// process and lets go when the process ends, however it ends: two runs of
// one job never overlap, and a killed run never leaves a stale lock behind.
//
// The lock file itself is made on first use (readable by its user alone) and
// left in place; only the lock on it comes and goes. A FileLock is owned by
// the thread that took it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

namespace orvo {

class FileLock {
 public:
  virtual ~FileLock() = default;  // releases the lock
};

// LockFile takes the exclusive lock on `path`, waiting at most `wait` for a
// holder to let go. Returns null when another holder still has it after
// the wait; raises std::runtime_error naming the file when it cannot be made
// or opened (a link under its name is refused).
std::unique_ptr<FileLock> LockFile(const std::filesystem::path& path, std::chrono::milliseconds wait);

}  // namespace orvo
