#include "platform/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace orvo {

StandardStreams::StandardStreams() : in_(STDIN_FILENO), out_(STDOUT_FILENO) {
  // A browser that has gone away must not kill the process mid-command.
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  }
}

StandardStreams::~StandardStreams() {
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
}

StandardStreams::ReadResult StandardStreams::Read(char* buffer, std::size_t size) {
  for (;;) {
    pollfd fds[2] = {{in_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    const int r = poll(fds, wake_read_ >= 0 ? 2 : 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return {ReadStatus::kEndOfInput};
    }
    if (wake_read_ >= 0 && (fds[1].revents & POLLIN)) return {ReadStatus::kInterrupted};
    if (fds[0].revents == 0) continue;
    const ssize_t got = read(in_, buffer, size);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {ReadStatus::kEndOfInput};
    }
    if (got == 0) return {ReadStatus::kEndOfInput};
    return {ReadStatus::kData, static_cast<std::size_t>(got)};
  }
}

bool StandardStreams::Write(std::string_view data) {
  while (!data.empty()) {
    const ssize_t w = write(out_, data.data(), data.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

void StandardStreams::Interrupt() {
  if (wake_write_ < 0) return;
  const char one = 1;
  // A full pipe already holds a wake-up; nothing else can go wrong here.
  [[maybe_unused]] const ssize_t ignored = write(wake_write_, &one, 1);
}

}  // namespace orvo
