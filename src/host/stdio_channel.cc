#include "host/stdio_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace orvo {
namespace {

constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

StdioChannel::StdioChannel(int in_fd, int out_fd) : in_fd_(in_fd), out_fd_(out_fd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_fd_ = fds[0];
    wake_write_fd_ = fds[1];
  }
}

StdioChannel::~StdioChannel() {
  if (wake_read_fd_ >= 0) close(wake_read_fd_);
  if (wake_write_fd_ >= 0) close(wake_write_fd_);
}

StdioChannel::ReadStatus StdioChannel::ReadExact(std::size_t n, std::string* out) {
  out->clear();
  char buf[kChunk];
  while (out->size() < n) {
    if (ReplyWritten()) return ReadStatus::kStopped;
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    const int r = poll(fds, wake_read_fd_ >= 0 ? 2 : 1, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::kEndOfInput;
    }
    if (wake_read_fd_ >= 0 && (fds[1].revents & POLLIN)) return ReadStatus::kStopped;
    if (fds[0].revents == 0) continue;
    const std::size_t want = std::min(kChunk, n - out->size());
    const ssize_t got = read(in_fd_, buf, want);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return ReadStatus::kEndOfInput;
    }
    if (got == 0) return ReadStatus::kEndOfInput;
    out->append(buf, static_cast<std::size_t>(got));
  }
  return ReadStatus::kComplete;
}

bool StdioChannel::WriteReply(const std::string& body) {
  std::lock_guard lock(mutex_);
  if (reply_written_) return false;
  std::string frame(4, '\0');
  const auto len = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  frame += body;
  std::size_t off = 0;
  while (off < frame.size()) {
    const ssize_t w = write(out_fd_, frame.data() + off, frame.size() - off);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;  // the reader is gone; nothing else can be told
    }
    off += static_cast<std::size_t>(w);
  }
  reply_written_ = true;
  if (wake_write_fd_ >= 0) {
    const char one = 1;
    [[maybe_unused]] ssize_t ignored = write(wake_write_fd_, &one, 1);
  }
  reply_cv_.notify_all();
  return true;
}

bool StdioChannel::ReplyWritten() const {
  std::lock_guard lock(mutex_);
  return reply_written_;
}

void StdioChannel::WaitForReply() {
  std::unique_lock lock(mutex_);
  reply_cv_.wait(lock, [this] { return reply_written_; });
}

}  // namespace orvo
