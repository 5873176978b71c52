#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/windows_api.h"

namespace orvo {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
// Input read ahead and not yet taken by Read; the reader waits beyond it.
constexpr std::size_t kMaxPending = 1024 * 1024;

// What a reader thread has taken from standard input. A blocking ReadFile
// on a pipe cannot be woken, so the thread owns that wait and Read waits on
// this instead. Shared by StandardStreams and its reader thread, which may
// outlive it while blocked in ReadFile (until input ends or the process
// exits). Every member is guarded by mutex.
struct Inbox {
  ~Inbox() { ::SecureZeroMemory(pending.data(), pending.capacity()); }

  std::mutex mutex;
  std::condition_variable changed;
  std::string pending;  // may hold secrets: wiped when taken and at the end
  bool ended = false;
  bool interrupted = false;
  bool reading = false;  // the reader thread has been started
};

void ReadInput(HANDLE in, std::shared_ptr<Inbox> inbox) {
  std::string buffer(kChunk, '\0');
  for (;;) {
    {
      std::unique_lock lock(inbox->mutex);
      inbox->changed.wait(lock, [&] { return inbox->interrupted || inbox->pending.size() < kMaxPending; });
      if (inbox->interrupted) break;
    }
    DWORD got = 0;
    const BOOL ok = ::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
    std::lock_guard lock(inbox->mutex);
    if (!ok || got == 0) {
      inbox->ended = true;
      inbox->changed.notify_all();
      break;
    }
    inbox->pending.append(buffer.data(), got);
    inbox->changed.notify_all();
  }
  ::SecureZeroMemory(buffer.data(), buffer.size());
}

}  // namespace

struct StandardStreams::Handles {
  HANDLE in = nullptr;   // not owned: the process's standard input
  HANDLE out = nullptr;  // not owned: the process's standard output
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
};

StandardStreams::StandardStreams() : handles_(std::make_unique<Handles>()) {
  // Frames are bytes: no translation of line ends by the C runtime either.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  handles_->in = ::GetStdHandle(STD_INPUT_HANDLE);
  handles_->out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  handles_->inbox->pending.reserve(kMaxPending + kChunk);
  if (handles_->in == nullptr || handles_->in == INVALID_HANDLE_VALUE) handles_->inbox->ended = true;
}

StandardStreams::~StandardStreams() { Interrupt(); }

StandardStreams::ReadResult StandardStreams::Read(char* buffer, std::size_t size) {
  Inbox& inbox = *handles_->inbox;
  std::unique_lock lock(inbox.mutex);
  if (!inbox.reading && !inbox.ended && !inbox.interrupted) {
    inbox.reading = true;
    std::thread(ReadInput, handles_->in, handles_->inbox).detach();
  }
  inbox.changed.wait(lock, [&] { return inbox.interrupted || inbox.ended || !inbox.pending.empty(); });
  if (inbox.interrupted) return {ReadStatus::kInterrupted};
  if (inbox.pending.empty()) return {ReadStatus::kEndOfInput};
  const std::size_t n = std::min(size, inbox.pending.size());
  std::memcpy(buffer, inbox.pending.data(), n);
  const std::size_t left = inbox.pending.size() - n;
  std::memmove(inbox.pending.data(), inbox.pending.data() + n, left);
  ::SecureZeroMemory(inbox.pending.data() + left, n);
  inbox.pending.resize(left);
  inbox.changed.notify_all();
  return {ReadStatus::kData, n};
}

bool StandardStreams::Write(std::string_view data) {
  if (handles_->out == nullptr || handles_->out == INVALID_HANDLE_VALUE) return false;
  while (!data.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), kChunk));
    // A reader that has gone away fails the write (ERROR_NO_DATA or
    // ERROR_BROKEN_PIPE); Windows sends no signal for it.
    if (!::WriteFile(handles_->out, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

void StandardStreams::Interrupt() {
  Inbox& inbox = *handles_->inbox;
  std::lock_guard lock(inbox.mutex);
  inbox.interrupted = true;
  inbox.changed.notify_all();
}

}  // namespace orvo
