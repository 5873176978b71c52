/*
 * Frames the bytes exchanged with the browser. ReadExact runs on the main thread while a command
 * thread may call WriteReply, and both meet at reply_written_, guarded by mutex_. Once that flag
 * is set, reads stop and further replies are dropped.
 */
#include "host/stdio_channel.h"

#include <algorithm>

#include "host/reply_limit.h"

namespace orvo {
namespace {

constexpr std::size_t kChunk = std::size_t{64} * 1024;

}  // namespace

StdioChannel::ReadStatus StdioChannel::ReadExact(std::size_t n, std::string* out) {
  out->clear();
  char buf[kChunk];
  while (out->size() < n) {
    // Tested before every read, so a reply sent between two short reads ends the loop; one sent
    // during a blocked read arrives as kInterrupted.
    if (ReplyWritten()) return ReadStatus::kStopped;
    const StandardStreams::ReadResult r = streams_.Read(buf, std::min(kChunk, n - out->size()));
    if (r.status == StandardStreams::ReadStatus::kInterrupted) return ReadStatus::kStopped;
    if (r.status == StandardStreams::ReadStatus::kEndOfInput) return ReadStatus::kEndOfInput;
    out->append(buf, r.count);
  }
  return ReadStatus::kComplete;
}

bool StdioChannel::WriteReply(std::string_view command_id, bool success, std::string_view message,
                              std::string_view description) {
  std::lock_guard lock(mutex_);
  if (reply_written_) return false;
  const std::string body = BuildLimitedReply(command_id, success, message, description);
  std::string frame(4, '\0');
  const auto len = static_cast<std::uint32_t>(body.size());
  // Least significant byte first: a 300-byte body gives 2C 01 00 00.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  frame += body;
  // A failed write means the reader is gone; nothing else can be told.
  [[maybe_unused]] const bool written = streams_.Write(frame);
  // Set even after a failed write; otherwise WaitForReply could block forever.
  reply_written_ = true;
  streams_.Interrupt();
  reply_cv_.notify_all();
  return true;
}

bool StdioChannel::ReplyWritten() const {
  std::lock_guard lock(mutex_);
  return reply_written_;
}

void StdioChannel::WaitForReply() {
  std::unique_lock lock(mutex_);
  // The predicate returns at once when the reply came before the wait.
  reply_cv_.wait(lock, [this] { return reply_written_; });
}

}  // namespace orvo
