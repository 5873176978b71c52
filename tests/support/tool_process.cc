/*
 * Starts a Python script with pipes on its stdin and stdout and keeps it running for as long as
 * the object lives. The constructor spawns the process, waits for a single line and parses it as
 * JSON; a failure on the way goes through Stop before the exception leaves. Stop relies on pid_
 * and stdin_fd_ being -1 when there is nothing to release.
 */
#include "support/tool_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

// POSIX has the program declare environ; glibc declares it only under _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace orvo::testing {
namespace {

// ReadLine waits for one line on fd; throws naming `what` without one.
std::string ReadLine(int fd, std::chrono::seconds limit, const std::string& what) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waits in slices of 200 ms so that the deadline is checked again while the tool is silent.
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    const ssize_t n = read(fd, &c, 1);
    // The output ended before a full line came; the exception carries the part that was read.
    if (n <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  throw std::runtime_error(what + " did not start: " + line);
}

}  // namespace

ToolProcess::ToolProcess(const std::string& what, const std::vector<std::string>& args) {
  // The system interpreter starts in a fraction of the time of a shim on PATH.
  std::vector<std::string> command = {access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in_pipe[2];
  int out_pipe[2];
  if (pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
  if (pipe(out_pipe) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  // If the child kept this write end, closing ours in Stop would not give it end of input.
  posix_spawn_file_actions_addclose(&actions, in_pipe[1]);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  const int rc = posix_spawnp(&pid_, command[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  stdin_fd_ = in_pipe[1];
  if (rc != 0) {
    // No process exists, so Stop must only close the pipe.
    pid_ = -1;
    close(out_pipe[0]);
    Stop();
    throw std::runtime_error("could not start python3 for " + what);
  }
  try {
    ready_ = nlohmann::json::parse(ReadLine(out_pipe[0], std::chrono::seconds(60), what));
  } catch (...) {
    close(out_pipe[0]);
    // A destructor does not run for an object whose constructor throws, so the child is ended
    // here.
    Stop();
    throw;
  }
  close(out_pipe[0]);
}

ToolProcess::~ToolProcess() { Stop(); }

// Can be called twice, as both members are reset once released.
void ToolProcess::Stop() {
  if (stdin_fd_ >= 0) {
    close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

}  // namespace orvo::testing
