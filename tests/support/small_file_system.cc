/*
 * Mounts a tmpfs of limited size over a folder, inside a mount namespace of the process's own, and
 * can then fill it or turn it read-only. The constructor mounts nothing until Available confirms
 * the namespace step, whose result is kept for the life of the process. Fill and MakeReadOnly act
 * on the mounted folder, and the destructor detaches it.
 */
#include "support/small_file_system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace orvo::testing {
namespace {

// Reads errno, so it belongs right after the call that failed.
std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// EnterPrivateNamespace runs once: a namespace of this process whose mounts
// never propagate back to the system's.
const std::string& NamespaceFailure() {
  // A failure is kept as well: later calls return the same text without a new attempt. An empty
  // text means success.
  static const std::string failure = [] {
    if (geteuid() != 0) return std::string("requires root (mounting a tmpfs)");
    if (unshare(CLONE_NEWNS) != 0) return Reason("unshare(CLONE_NEWNS)");
    // A new namespace starts as a copy whose shared mounts still propagate, so the whole tree is
    // made private before any tmpfs is mounted.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Reason("mount --make-rprivate /");
    return std::string();
  }();
  return failure;
}

}  // namespace

bool SmallFileSystem::Available(std::string* why) {
  *why = NamespaceFailure();
  return why->empty();
}

SmallFileSystem::SmallFileSystem(const std::filesystem::path& folder, std::size_t bytes) : folder_(folder) {
  std::string why;
  if (!Available(&why)) throw std::runtime_error(why);
  std::filesystem::create_directories(folder_);
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    throw std::runtime_error(Reason(("mount tmpfs " + folder_.string()).c_str()));
  }
}

// MNT_DETACH takes the mount out of the tree at once even if files on it are still open; the rest
// is released when they close.
SmallFileSystem::~SmallFileSystem() { umount2(folder_.c_str(), MNT_DETACH); }

void SmallFileSystem::Fill() {
  const std::string path = (folder_ / "enchimento").string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(Reason(("open " + path).c_str()));
  const std::vector<char> block(4096, '\0');
  // A short write goes round again; a failed one, as on a full disk, ends the loop.
  for (;;) {
    const ssize_t w = ::write(fd, block.data(), block.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
  }
  // Then byte by byte, for the last partial block.
  while (::write(fd, block.data(), 1) == 1) {
  }
  ::close(fd);
}

void SmallFileSystem::MakeReadOnly() {
  if (mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    throw std::runtime_error(Reason(("remount ro " + folder_.string()).c_str()));
  }
}

}  // namespace orvo::testing
