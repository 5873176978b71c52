/*
 * Starts a child with its three standard streams on pipes and collects what it prints and how it
 * ends, and converts between message bodies and length-prefixed frames. Run prepares arguments and
 * environment, forks, then feeds stdin from one thread while the calling thread reads both
 * outputs. That reading ends when both outputs close, the deadline passes or kill_when answers
 * true; the child is then reaped and its status turned into exit_code. Frame output can go into
 * stdin_chunks, and captured output can go through ParseFrames.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

// POSIX has the program declare environ; glibc declares it only under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace orvo::testing {
namespace {

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

void RunOptions::Overlay(const std::map<std::string, std::string>& variables) {
  for (const auto& [k, v] : variables) {
    if (v.empty()) {
      // Run applies env after unset_env, so a value left here from earlier would put the variable
      // back. For the same reason a later Overlay with a value wins over an earlier unset.
      env.erase(k);
      unset_env.push_back(k);
    } else {
      env[k] = v;
    }
  }
}

RunResult Run(const std::string& program, const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");

  // Build argv and envp before fork.
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in argv_s, which must not change from here until execve.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> env_map;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    // Splits at the first equals sign only, so "A=b=c" gives A the value "b=c".
    if (eq != std::string::npos) env_map[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& k : options.unset_env) env_map.erase(k);
  for (const auto& [k, v] : options.env) env_map[k] = v;
  std::vector<std::string> env_s;
  for (const auto& [k, v] : env_map) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // A child still holding the write end of its own stdin would never see end of input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    // Exit code 126 means the working folder could not be entered, 127 that the program could not
    // be started. _exit skips the exit handlers and stdio buffers copied from the test process.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // The parent drops the child's ends, otherwise the reads below would never reach end of file.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  SetNonBlocking(out_pipe[0]);
  SetNonBlocking(err_pipe[0]);

  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;

  // Feed stdin from a separate thread so a child that stops reading cannot
  // block the capture.
  std::thread feeder([&] {
    // With SIGPIPE ignored, writing to a child that has gone fails with EPIPE instead of ending
    // the test process.
    signal(SIGPIPE, SIG_IGN);
    for (std::size_t i = 0; i < options.stdin_chunks.size(); ++i) {
      if (i > 0 && options.pause_between_chunks.count() > 0) std::this_thread::sleep_for(options.pause_between_chunks);
      const std::string& c = options.stdin_chunks[i];
      std::size_t off = 0;
      while (off < c.size()) {
        ssize_t n = write(in_pipe[1], c.data() + off, c.size() - off);
        if (n < 0) {
          if (errno == EINTR) continue;
          // Any other error ends both loops, so the remaining chunks are dropped.
          off = c.size();
          i = options.stdin_chunks.size();
          break;
        }
        off += static_cast<std::size_t>(n);
      }
    }
    if (options.close_stdin) close(in_pipe[1]);
  });

  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (options.kill_when && options.kill_when()) {
      result.killed = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    // Waits 100 ms at most, so that kill_when is asked regularly; with 30 ms left it waits only
    // 30.
    int r = poll(fds, 2, ms > 100 ? 100 : ms);
    if (r < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      bool& open = k == 0 ? out_open : err_open;
      if (!open) continue;
      if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
        for (;;) {
          ssize_t n = read(fds[k].fd, buf, sizeof buf);
          if (n > 0) {
            (k == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
          } else if (n == 0) {
            open = false;
            break;
          } else {
            // EAGAIN means the pipe is drained for now, and the outer loop goes back to poll.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) open = false;
            break;
          }
        }
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!options.close_stdin) close(in_pipe[1]);
  feeder.join();
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exit_code = -WTERMSIG(status);
  return result;
}

std::string Frame(const std::string& body) {
  std::string f(4, '\0');
  // A body of 300 bytes (0x12C) gets the prefix 2C 01 00 00.
  const auto n = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) f[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return f + body;
}

std::vector<std::string> ParseFrames(const std::string& stream, std::string* rest) {
  std::vector<std::string> frames;
  std::size_t pos = 0;
  while (stream.size() - pos >= 4) {
    std::uint32_t n = 0;
    // The unsigned char step keeps bytes from 0x80 up from being sign-extended into the higher
    // bits.
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(stream[pos + i])) << (8 * i);
    // pos stays on the length prefix, so *rest holds the whole partial frame and can be parsed
    // again once more bytes are appended.
    if (stream.size() - pos - 4 < n) break;
    frames.push_back(stream.substr(pos + 4, n));
    pos += 4 + n;
  }
  if (rest != nullptr) *rest = stream.substr(pos);
  return frames;
}

std::string HostBinary() {
  const char* p = std::getenv("ORVO_HOST_BIN");
  return p != nullptr ? p : "";
}

std::string SourceDir() {
  const char* p = std::getenv("ORVO_SOURCE_DIR");
  return p != nullptr ? p : "";
}

}  // namespace orvo::testing
