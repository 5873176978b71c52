/*
 * Replaces and removes files so that the change reaches the disk. Writing goes through a temporary
 * file in strict order: write, fsync, close, rename, then fsync of the folder, which makes the new
 * name itself durable.
 */
#include "platform/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace orvo {
namespace {

// Owns a file descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Close reports the result of closing, which can carry a late write error.
  bool Close() {
    const int fd = fd_;
    // Cleared first, so the destructor cannot close a number already reused elsewhere.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes; the loop continues with the rest.
    const ssize_t w = ::write(fd, bytes.data(), bytes.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

bool SyncFolder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent path, meaning the current folder.
  Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.get() >= 0 && ::fsync(dir.get()) == 0;
}

}  // namespace

bool WriteFileDurably(const std::filesystem::path& path, std::string_view bytes) {
  // Kept beside the target because rename cannot cross file systems.
  const std::filesystem::path tmp = path.string() + ".tmp";
  {
    Descriptor file(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (file.get() < 0) return false;
    const bool written = WriteAll(file.get(), bytes) && ::fsync(file.get()) == 0 && file.Close();
    if (!written) {
      ::unlink(tmp.c_str());
      return false;
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // On false here the new file is already in place; only its durability is uncertain.
  return SyncFolder(path.parent_path());
}

bool RemoveFileDurably(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  return SyncFolder(path.parent_path());
}

}  // namespace orvo
