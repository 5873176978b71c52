// Runs one command on a thread of its own and owns both. The thread is joined
// before the command is destroyed, so the command's work never outlives any
// part of the object it runs in.
//
// Used by one owning thread; the command's result reaches the owner through
// the command's completion callback.
#pragma once

#include <memory>
#include <thread>

#include "commands/comunicacao_esocial.h"

namespace orvo {

class CommandThread {
 public:
  // Starts command->Run() on a new thread.
  explicit CommandThread(std::unique_ptr<ComunicacaoEsocial> command);
  // Waits for the thread, then frees the command.
  ~CommandThread();
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  // Wait blocks until the command's thread has ended; called from that
  // thread itself (by its callback), it returns at once.
  void Wait();

 private:
  std::unique_ptr<ComunicacaoEsocial> command_;  // constant after construction
  std::thread thread_;
};

}  // namespace orvo
