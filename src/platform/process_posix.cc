#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// POSIX has the program declare environ; glibc declares it only under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace orvo {
namespace {

constexpr std::size_t kMaxStderr = 8192;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Reads both pipes until the child closes them; stdout is kept whole (in a
// buffer that is wiped), stderr up to kMaxStderr bytes.
void Drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buf[4096];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // poll ignores negative descriptors, so the finished pipe is skipped while the other is
        // still read.
        p.fd = -1;
        --open_count;
        continue;
      }
      // Error text beyond the limit is read and dropped, since leaving it in the pipe could block
      // the child.
      if (p.fd == out_fd) {
        out.append(buf, static_cast<std::size_t>(n));
      } else if (err.size() < kMaxStderr) {
        // With 8000 bytes held, a 4096-byte read adds only 192.
        err.append(buf, std::min(static_cast<std::size_t>(n), kMaxStderr - err.size()));
      }
    }
  }
  ::explicit_bzero(buf, sizeof buf);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) throw ProcessError("Programa não informado");
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps these descriptors out of programs started elsewhere in the process; the
  // copies dup2 makes on 1 and 2 do not carry the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw ProcessError(std::string("pipe: ") + std::strerror(errno));
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw ProcessError(std::string("pipe: ") + std::strerror(errno));
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_write.get(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), err_write.get(), 2);
  // Runs after the two dup2 actions because it closes the pipe descriptors they copy from.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow argv's strings, which outlive the call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno.
  int rc = ::posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), environ);
  if (rc != 0) throw ProcessError("Não foi possível executar " + argv[0] + ": " + std::strerror(rc));
  out_write.Close();
  err_write.Close();

  std::string out;
  out.reserve(4096);  // a secret must not be left behind by reallocation
  ProcessResult result;
  Drain(out_read.get(), err_read.get(), out, result.err);
  result.out = SecureString(std::move(out));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw ProcessError(std::string("waitpid: ") + std::strerror(errno));
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child killed by signal 9 yields 137.
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace orvo
