#include "platform/scratch_file_hold.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace orvo::scratch_hold {
namespace {

// A slot is free, being filled, listed, or being emptied by the handler;
// only the one who moved it out of kFree (or into kClaimed) touches its path.
enum SlotState : int { kFree = 0, kFilling = 1, kListed = 2, kClaimed = 3 };

constexpr int kSlots = 64;
constexpr std::size_t kPathBytes = 4096;

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
};

Slot g_slots[kSlots];

static_assert(std::atomic<int>::is_always_lock_free, "the termination table is read by a signal handler");

// Unlinks every listed file, then lets the signal do what it would have done.
extern "C" void OnTermination(int signal_number) {
  const int saved_errno = errno;
  for (Slot& slot : g_slots) {
    int listed = kListed;
    if (slot.state.compare_exchange_strong(listed, kClaimed)) ::unlink(slot.path);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered when the handler returns
  errno = saved_errno;
}

// Installs the handler for the signals that end the process by default; a
// signal the parent set to be ignored (nohup) stays ignored, and one the
// program already handles is left to it.
void InstallHandlers() {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = &OnTermination;
    sigemptyset(&action.sa_mask);
    for (int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, other);
    ::sigaction(signal_number, &action, nullptr);
  }
}

int List(const std::filesystem::path& path) {
  static std::once_flag installed;
  std::call_once(installed, InstallHandlers);
  const std::string& text = path.native();
  if (text.size() >= kPathBytes) return -1;  // left to the next run's clean-up
  for (int i = 0; i < kSlots; ++i) {
    int free = kFree;
    if (!g_slots[i].state.compare_exchange_strong(free, kFilling)) continue;
    std::memcpy(g_slots[i].path, text.c_str(), text.size() + 1);
    g_slots[i].state.store(kListed);
    return i;
  }
  return -1;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool Take(const std::filesystem::path& path, std::FILE* file, Hold* hold) {
  // A descriptor of its own, so the lock outlives the stream (the file is
  // read again by name after it is closed).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    // Not to be read back (a strange umask): listed, not held.
    hold->slot = List(path);
    return true;
  }
  struct stat by_fd {
  }, by_stream{}, by_name{};
  // A file system without locks still gets its files; only the clean-up,
  // which never removes what it cannot lock, leaves them alone.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (!locked && errno == EWOULDBLOCK) {
    ::close(fd);
    return false;
  }
  // After the lock: the name must still lead to the file created.
  if (::fstat(fd, &by_fd) != 0 || ::fstat(::fileno(file), &by_stream) != 0 || ::lstat(path.c_str(), &by_name) != 0 ||
      !SameFile(by_fd, by_stream) || !SameFile(by_fd, by_name)) {
    ::close(fd);
    return false;
  }
  hold->lock = fd;
  hold->slot = List(path);
  return true;
}

void Loosen(Hold*) {}

void Release(Hold* hold) {
  if (hold->slot >= 0) {
    int listed = kListed;
    // Claimed by the handler: the process is going; leave the slot to it.
    g_slots[hold->slot].state.compare_exchange_strong(listed, kFree);
    hold->slot = -1;
  }
  if (hold->lock >= 0) {
    ::close(static_cast<int>(hold->lock));
    hold->lock = -1;
  }
}

bool RemoveIfLeft(const std::filesystem::path& path) {
  struct stat by_name {};
  if (::lstat(path.c_str(), &by_name) != 0 || !S_ISREG(by_name.st_mode) || by_name.st_uid != ::geteuid()) {
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat by_fd {};
  // Held by a live run, or no lock to be had: not ours to remove.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 &&
      SameFile(by_fd, by_name)) {
    removed = ::unlink(path.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace orvo::scratch_hold
