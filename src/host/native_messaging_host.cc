#include "host/native_messaging_host.h"

#include <cstdint>
#include <map>
#include <memory>
#include <typeinfo>

#include "certificates/secret_prompt.h"
#include "commands/command_thread.h"
#include "host/command_table.h"
#include "host/error_file.h"
#include "host/stdio_channel.h"
#include "host/version.h"
#include "messaging/native_messaging.h"
#include "platform/logging.h"
#include "platform/type_name.h"

namespace orvo {
namespace {

constexpr const char* kRefused = "Mensagem inválida";
// Browsers send no message longer than this: a longer length prefix is
// refused before any of its bytes is read.
constexpr std::int32_t kMaxMessageBytes = 64 * 1024 * 1024;

// ClassName gives the unqualified class name of an exception object.
std::string ClassName(const std::exception& e) {
  std::string name = TypeName(typeid(e));
  const auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

class Host {
 public:
  Host() = default;

  ~Host() {
    // Commands still working are allowed to finish before they are freed.
    for (auto& [id, command] : running_commands_) command->Wait();
  }

  int Run() {
    try {
      Listen();
    } catch (const std::exception& e) {
      channel_.WriteReply("", false, "Erro inesperado", ClassName(e) + ": " + e.what());
    } catch (...) {
      channel_.WriteReply("", false, "Erro inesperado", "Erro desconhecido");
    }
    return 0;
  }

 private:
  // ReadMessageLength: the 4-byte little-endian signed prefix, or nothing when
  // the run should stop reading (end of input or a reply written).
  std::optional<std::int32_t> ReadMessageLength() {
    std::string prefix;
    const auto status = channel_.ReadExact(4, &prefix);
    if (status == StdioChannel::ReadStatus::kEndOfInput) input_ended_ = true;
    if (status != StdioChannel::ReadStatus::kComplete) return std::nullopt;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[i])) << (8 * i);
    return static_cast<std::int32_t>(n);
  }

  void Refuse(const std::string& command_id, const std::string& description) {
    Logger()->warn("Mensagem recusada: command_id={} motivo={}", command_id, description);
    channel_.WriteReply(command_id, false, kRefused, description);
  }

  void Listen() {
    CommandCallback reply = [this](const CallbackParams& p) {
      if (!channel_.WriteReply(p.command_id, p.success, p.message, p.description)) {
        Logger()->warn("Resposta do comando {} descartada: a execução já respondeu", p.command_id);
      }
    };
    while (!channel_.ReplyWritten() && !input_ended_) {
      const auto length = ReadMessageLength();
      if (!length || *length <= 0) continue;
      if (*length > kMaxMessageBytes) {
        Refuse("", "Mensagem de " + std::to_string(*length) + " bytes maior que o limite de " +
                       std::to_string(kMaxMessageBytes) + " bytes (64 MiB) de uma mensagem do navegador");
        break;
      }
      std::string body;
      const auto status = channel_.ReadExact(static_cast<std::size_t>(*length), &body);
      if (status == StdioChannel::ReadStatus::kStopped) break;
      if (status == StdioChannel::ReadStatus::kEndOfInput) input_ended_ = true;
      if (body.empty()) continue;
      HandleMessage(body, reply);
    }
    // Input ended while a command works: its reply ends the run.
    if (!channel_.ReplyWritten() && !running_commands_.empty()) channel_.WaitForReply();
  }

  void HandleMessage(const std::string& body, const CommandCallback& reply) {
    std::optional<AppMessage> parsed;
    try {
      parsed = ParseAppMessage(body);
    } catch (const std::exception& e) {
      Refuse("", e.what());
      return;
    }
    if (!parsed) {
      Refuse("", "");
      return;
    }
    if (parsed->command_id.empty()) {
      Refuse("", "Identificador do comando não pode ser vazio");
      return;
    }
    if (!running_commands_.empty()) {
      Refuse(parsed->command_id, "Já existe um comando em execução");
      return;
    }
    messages_.push_back(std::make_unique<AppMessage>(std::move(*parsed)));
    const AppMessage& message = *messages_.back();
    try {
      running_commands_.emplace(message.command_id,
                                std::make_unique<CommandThread>(CreateCommand(message, reply, kProtocolVersion)));
    } catch (const std::exception& e) {
      // The refusal is due whatever happens to the error file.
      try {
        WriteErrorFile(message.command_type, e.what());
      } catch (const std::exception& file_error) {
        Logger()->error("Arquivo de erro não gravado: {}", file_error.what());
      }
      Refuse(message.command_id, e.what());
    }
  }

  StdioChannel channel_;
  bool input_ended_ = false;
  std::vector<std::unique_ptr<AppMessage>> messages_;  // outlive the commands that reference them
  std::map<std::string, std::unique_ptr<CommandThread>> running_commands_;
};

}  // namespace

int RunHost() {
  InitLogging();
  int status = 0;
  {
    Host host;
    status = host.Run();
  }
  // Every command has finished: PINs and passwords asked in this run go.
  ForgetSecrets();
  return status;
}

}  // namespace orvo
