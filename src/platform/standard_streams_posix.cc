/*
 * Waits with poll on standard input and on a private pipe at once, so that Interrupt can end a
 * blocked Read by writing a byte to the pipe.
 */
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace orvo {

struct StandardStreams::Handles {
  int in = STDIN_FILENO;
  int out = STDOUT_FILENO;
  int wake_read = -1;   // -1 when unavailable
  int wake_write = -1;  // -1 when unavailable
};

StandardStreams::StandardStreams() : handles_(std::make_unique<Handles>()) {
  // A browser that has gone away must not kill the process mid-command.
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  // Non-blocking, so Interrupt never waits on a full pipe; close-on-exec keeps the descriptors out
  // of programs this process starts.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    handles_->wake_read = fds[0];
    handles_->wake_write = fds[1];
  }
}

StandardStreams::~StandardStreams() {
  if (handles_->wake_read >= 0) close(handles_->wake_read);
  if (handles_->wake_write >= 0) close(handles_->wake_write);
}

// size must be above zero, since a read of zero bytes is reported as the end of input.
StandardStreams::ReadResult StandardStreams::Read(char* buffer, std::size_t size) {
  for (;;) {
    pollfd fds[2] = {{handles_->in, POLLIN, 0}, {handles_->wake_read, POLLIN, 0}};
    const int r = poll(fds, handles_->wake_read >= 0 ? 2 : 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return {ReadStatus::kEndOfInput};
    }
    // Tested before the input, so an interrupt wins over waiting data. The byte is never drained,
    // which keeps the pipe readable and every later Read interrupted.
    if (handles_->wake_read >= 0 && (fds[1].revents & POLLIN)) return {ReadStatus::kInterrupted};
    // Any event leads to read, not just POLLIN: a closed pipe may report only POLLHUP, and read
    // then returns 0.
    if (fds[0].revents == 0) continue;
    const ssize_t got = read(handles_->in, buffer, size);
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
    const ssize_t w = write(handles_->out, data.data(), data.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may accept only part of the data, so the loop continues with the rest.
    data.remove_prefix(static_cast<std::size_t>(w));
  }
  return true;
}

void StandardStreams::Interrupt() {
  if (handles_->wake_write < 0) return;
  const char one = 1;
  // A full pipe already holds a wake-up; nothing else can go wrong here.
  [[maybe_unused]] const ssize_t ignored = write(handles_->wake_write, &one, 1);
}

}  // namespace orvo
