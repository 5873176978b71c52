// The framed channel between the browser and the host over the process's
// standard streams: reads of whole frames' bytes, one framed reply per run,
// and a wake-up so the main thread stops waiting for input as soon as a reply
// has been written. No reply frame is ever longer than a browser accepts.
//
// Reads happen on the main thread only. Write is thread-safe: replies from the
// main thread and from a command thread are serialised by a lock, and only the
// first reply of a run is written (later ones are dropped).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/standard_streams.h"

namespace orvo {

class StdioChannel {
 public:
  StdioChannel() = default;
  StdioChannel(const StdioChannel&) = delete;
  StdioChannel& operator=(const StdioChannel&) = delete;

  enum class ReadStatus { kComplete, kEndOfInput, kStopped };

  // ReadExact reads up to n bytes into *out, repeating short reads, until n
  // bytes, end of input, or a reply has been written (kStopped). The buffer
  // grows only as bytes arrive. On kEndOfInput *out holds what came.
  ReadStatus ReadExact(std::size_t n, std::string* out);

  // WriteReply writes the reply (BuildLimitedReply: at most kMaxReplyBytes,
  // texts cut and logged whole when longer) after its 4-byte little-endian
  // length, unless a reply was already written. Returns whether it wrote.
  // Write errors (a closed browser) are ignored.
  bool WriteReply(std::string_view command_id, bool success, std::string_view message, std::string_view description);

  bool ReplyWritten() const;

  // WaitForReply blocks until a reply has been written.
  void WaitForReply();

 private:
  StandardStreams streams_;

  mutable std::mutex mutex_;
  std::condition_variable reply_cv_;
  bool reply_written_ = false;  // guarded by mutex_
};

}  // namespace orvo
