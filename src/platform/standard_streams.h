// The process's standard input and output, as a browser connects them to a
// native-messaging host: reads that another thread can interrupt, and whole
// writes.
//
// Read is for one thread at a time; Interrupt and Write may be called from
// any thread (callers serialise their writes).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace orvo {

class StandardStreams {
 public:
  // Takes this process's standard input and output; they stay open after
  // destruction. A write to a reader that has gone away fails instead of
  // ending the process.
  StandardStreams();
  ~StandardStreams();
  StandardStreams(const StandardStreams&) = delete;
  StandardStreams& operator=(const StandardStreams&) = delete;

  enum class ReadStatus { kData, kEndOfInput, kInterrupted };
  struct ReadResult {
    ReadStatus status;
    std::size_t count = 0;  // bytes placed in the buffer, with kData
  };

  // Read waits until input is available, input ends, or Interrupt has been
  // called, and then reads at most `size` bytes into `buffer`. A read error
  // counts as the end of input. After Interrupt every Read returns
  // kInterrupted.
  ReadResult Read(char* buffer, std::size_t size);

  // Write writes all of `data` to standard output. Returns false when the
  // reader has gone away or the write fails.
  bool Write(std::string_view data);

  // Interrupt makes a waiting Read, and every later one, return kInterrupted.
  void Interrupt();

 private:
  struct Handles;                           // the system's handles and wake-up, one definition per system
  const std::unique_ptr<Handles> handles_;  // constant after construction
};

}  // namespace orvo
