// The host's standard streams on Windows, connected to pipes as a browser
// connects them: bytes arrive untranslated, a waiting read can be
// interrupted, input ends, and writing to a reader that went away fails
// without ending the process.
#include "platform/standard_streams.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/windows_api.h"

namespace orvo {
namespace {

using windows::HandlePtr;
using Status = StandardStreams::ReadStatus;

// Puts fresh pipes in place of standard input and output while it lives.
class PipedStreams {
 public:
  PipedStreams() : saved_in_(::GetStdHandle(STD_INPUT_HANDLE)), saved_out_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    EXPECT_TRUE(::CreatePipe(&r, &w, nullptr, 0));
    in_read_.reset(r);
    in_write_.reset(w);
    EXPECT_TRUE(::CreatePipe(&r, &w, nullptr, 0));
    out_read_.reset(r);
    out_write_.reset(w);
    ::SetStdHandle(STD_INPUT_HANDLE, in_read_.get());
    ::SetStdHandle(STD_OUTPUT_HANDLE, out_write_.get());
  }
  ~PipedStreams() {
    ::SetStdHandle(STD_INPUT_HANDLE, saved_in_);
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_out_);
  }

  void Send(const std::string& bytes) {
    DWORD n = 0;
    ASSERT_TRUE(::WriteFile(in_write_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr));
    ASSERT_EQ(n, bytes.size());
  }
  void CloseInput() { in_write_.reset(); }
  void CloseOutputReader() { out_read_.reset(); }
  std::string Received(std::size_t n) {
    std::string out(n, '\0');
    DWORD got = 0;
    EXPECT_TRUE(::ReadFile(out_read_.get(), out.data(), static_cast<DWORD>(n), &got, nullptr));
    out.resize(got);
    return out;
  }

 private:
  HANDLE saved_in_;
  HANDLE saved_out_;
  // The reader thread of StandardStreams may still hold in_read_ in a
  // blocking read: the write end closes first, which ends that read.
  HandlePtr in_read_;
  HandlePtr out_read_;
  HandlePtr out_write_;
  HandlePtr in_write_;
};

std::string ReadSome(StandardStreams& streams, Status expected) {
  char buffer[64];
  const StandardStreams::ReadResult r = streams.Read(buffer, sizeof buffer);
  EXPECT_EQ(r.status, expected);
  return std::string(buffer, r.count);
}

TEST(StandardStreamsWindowsTest, BytesPassUntranslatedUntilInputEnds) {
  PipedStreams pipes;
  StandardStreams streams;
  const std::string frame("\x05\x00\x00\x00\r\n\x1A\n\r", 9);
  pipes.Send(frame);
  std::string got;
  while (got.size() < frame.size()) got += ReadSome(streams, Status::kData);
  EXPECT_EQ(got, frame);

  ASSERT_TRUE(streams.Write(frame));
  EXPECT_EQ(pipes.Received(frame.size()), frame);

  pipes.CloseInput();
  ReadSome(streams, Status::kEndOfInput);
}

TEST(StandardStreamsWindowsTest, InterruptWakesAWaitingReadAndEveryLaterOne) {
  PipedStreams pipes;
  StandardStreams streams;
  auto waiting = std::async(std::launch::async, [&] { return ReadSome(streams, Status::kInterrupted); });
  // The read is blocked: nothing has come and the input is open.
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  streams.Interrupt();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), "");

  pipes.Send("tarde");
  ReadSome(streams, Status::kInterrupted);
  pipes.CloseInput();
}

TEST(StandardStreamsWindowsTest, WriteToAGoneReaderFails) {
  PipedStreams pipes;
  StandardStreams streams;
  pipes.CloseOutputReader();
  EXPECT_FALSE(streams.Write(std::string(70000, 'r')));
  pipes.CloseInput();
}

}  // namespace
}  // namespace orvo
