/*
 * Runs scripted commands through a CommandThread and checks the one result their callback
 * receives. RunScripted hands the command to a thread, waits, and returns what the callback got
 * together with whether Process was reached. The table test covers how results and exceptions
 * become a reply, and the other tests cover thread identity, destruction during work and a
 * throwing callback. Plain variables captured by reference are read only after Wait has returned
 * or the thread object is gone, because the worker writes them without a lock.
 */
#include "commands/comunicacao_esocial.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "commands/command_thread.h"

namespace orvo {
namespace {

// A command whose Validate and Process run the given steps; test-only.
class ScriptedCommand : public ComunicacaoEsocial {
 public:
  ScriptedCommand(const AppMessage& m, CommandCallback cb, std::function<void(ScriptedCommand&)> validate,
                  std::function<void(ScriptedCommand&)> process)
      : ComunicacaoEsocial(m, std::move(cb)), validate_(std::move(validate)), process_(std::move(process)) {}

  using ComunicacaoEsocial::SetError;
  using ComunicacaoEsocial::SetSuccess;
  bool processed = false;

 protected:
  void Validate() override {
    if (validate_) validate_(*this);
  }
  void Process() override {
    // Set before the step runs, so a step that throws still counts as processed; false therefore
    // means Process was never entered.
    processed = true;
    if (process_) process_(*this);
  }

 private:
  std::function<void(ScriptedCommand&)> validate_;
  std::function<void(ScriptedCommand&)> process_;
};

struct Outcome {
  int calls = 0;
  CallbackParams params{""};
  bool processed = false;
};

Outcome RunScripted(std::function<void(ScriptedCommand&)> validate, std::function<void(ScriptedCommand&)> process) {
  AppMessage m{"cmd-1", "teste_1.5", "tok", {}};
  Outcome o;
  std::atomic<int> calls{0};
  {
    auto command = std::make_unique<ScriptedCommand>(
        m,
        [&](const CallbackParams& p) {
          ++calls;
          o.params = p;
        },
        std::move(validate), std::move(process));
    // Taken before ownership moves into the thread, and used only inside this block while the
    // thread object is alive.
    ScriptedCommand& c = *command;
    CommandThread thread(std::move(command));
    // processed is a plain bool written by the worker, so it may be read only after this wait.
    thread.Wait();
    o.processed = c.processed;
  }
  o.calls = calls;
  return o;
}

const char kGeneric[] = "Erro ao processar o comando. command_id: cmd-1, command_type: teste_1.5";

TEST(ComunicacaoEsocialTest, ResultsAndTheGenericErrorPath) {
  struct Case {
    const char* name;
    std::function<void(ScriptedCommand&)> validate;
    std::function<void(ScriptedCommand&)> process;
    bool success;
    std::string message;
    std::string description;
    bool processed;
  };
  // A null step does nothing. In "exception after a success" the step sets SUCCESS_X and then
  // throws "boom": the reply must be a failure with the generic message and "boom" as description,
  // so the exception replaces the earlier result.
  const Case kCases[] = {
      {"no result set replies success", nullptr, nullptr, true, "", "", true},
      {"last result wins", nullptr,
       [](ScriptedCommand& c) {
         c.SetError("ERROR_X", "falhou");
         c.SetSuccess("SUCCESS_X", "");
       },
       true, "SUCCESS_X", "", true},
      {"own error code", nullptr, [](ScriptedCommand& c) { c.SetError("ERROR_X", "detalhe"); }, false, "ERROR_X",
       "detalhe", true},
      {"exception from Process", nullptr, [](ScriptedCommand&) { throw std::runtime_error("Invalid token"); }, false,
       kGeneric, "Invalid token", true},
      {"exception after a success", nullptr,
       [](ScriptedCommand& c) {
         c.SetSuccess("SUCCESS_X", "");
         throw std::runtime_error("boom");
       },
       false, kGeneric, "boom", true},
      {"Validate failure skips Process", [](ScriptedCommand&) { throw std::runtime_error("protocolo não informado"); },
       nullptr, false, kGeneric, "protocolo não informado", false},
      {"non-exception thrown", nullptr, [](ScriptedCommand&) { throw 42; }, false, kGeneric, "Erro desconhecido", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunScripted(c.validate, c.process);
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.params.command_id, "cmd-1");
    EXPECT_EQ(o.params.success, c.success);
    EXPECT_EQ(o.params.message, c.message);
    EXPECT_EQ(o.params.description, c.description);
    EXPECT_EQ(o.processed, c.processed);
  }
}

TEST(ComunicacaoEsocialTest, RunsOnItsOwnThread) {
  std::thread::id worker;
  RunScripted(nullptr, [&](ScriptedCommand&) { worker = std::this_thread::get_id(); });
  EXPECT_NE(worker, std::this_thread::get_id());
  // A default-constructed id stands for no thread, so this proves the step ran and assigned
  // worker.
  EXPECT_NE(worker, std::thread::id());
}

TEST(ComunicacaoEsocialTest, DestroyingTheThreadWaitsForTheWorkBeforeFreeingTheCommand) {
  // The work still touches the derived command when its owner lets go; a
  // command freed before its thread ended would show as a use after free.
  AppMessage m{"cmd-3", "teste_1.5", "", {}};
  std::atomic<bool> release{false};
  std::string touched;
  {
    CommandThread thread(std::make_unique<ScriptedCommand>(
        m, [](const CallbackParams&) {}, nullptr,
        [&](ScriptedCommand& c) {
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          // Keeps the worker inside the step after the release, so the destructor below has work
          // to wait for.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          c.SetSuccess("SUCCESS_X", "tocado");
          touched = c.app_message().command_id;
        }));
    // Must come before the block ends: the destructor waits for a step that itself waits for this
    // flag.
    release = true;
  }
  EXPECT_EQ(touched, "cmd-3");
}

// An exception leaving a thread's function would end the whole test program through
// std::terminate. The count of 1 also shows that the failed callback is not called a second time.
TEST(ComunicacaoEsocialTest, ThrowingCallbackDoesNotEscapeTheThread) {
  AppMessage m{"cmd-2", "teste_1.5", "", {}};
  int calls = 0;
  CommandThread thread(std::make_unique<ScriptedCommand>(
      m,
      [&](const CallbackParams&) {
        ++calls;
        throw std::runtime_error("stdout closed");
      },
      nullptr, nullptr));
  thread.Wait();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace orvo
