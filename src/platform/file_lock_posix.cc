/*
 * Takes an exclusive flock on a file by polling until a deadline, then hands the descriptor to a
 * PosixFileLock whose destructor releases the lock by closing it.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace orvo {
namespace {

// flock locks belong to the open file description: closing the descriptor,
// or the process ending, releases them.
class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<FileLock> LockFile(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor and holding the lock
  // on. The 0600 mode applies only when the file is created.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    throw std::runtime_error("Não foi possível abrir o arquivo de trava " + path.string() + ": " +
                             std::error_code(errno, std::generic_category()).message());
  }
  const auto limite = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Trying before looking at the clock gives even a zero wait one attempt.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::make_unique<PosixFileLock>(fd);
    // Saved at once, because close may overwrite errno before the message is built.
    const int erro = errno;
    if (erro == EINTR) continue;
    if (erro != EWOULDBLOCK) {
      ::close(fd);
      throw std::runtime_error("Não foi possível travar o arquivo " + path.string() + ": " +
                               std::error_code(erro, std::generic_category()).message());
    }
    if (std::chrono::steady_clock::now() >= limite) {
      ::close(fd);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace orvo
