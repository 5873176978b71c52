/*
 * Starts the command's Run on construction and joins it in Wait, which the destructor calls before
 * the members are destroyed.
 */
#include "commands/command_thread.h"

namespace orvo {

CommandThread::CommandThread(std::unique_ptr<ComunicacaoEsocial> command)
    : command_(std::move(command)), thread_([c = command_.get()] { c->Run(); }) {}

CommandThread::~CommandThread() { Wait(); }

void CommandThread::Wait() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace orvo
