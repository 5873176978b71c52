#include "commands/comunicacao_esocial.h"

#include <exception>

#include "platform/logging.h"

namespace orvo {

ComunicacaoEsocial::ComunicacaoEsocial(const AppMessage& app_message, CommandCallback callback)
    : logger_(Logger()),
      app_message_(app_message),
      callback_(std::move(callback)),
      callback_parameters_(app_message.command_id) {}

ComunicacaoEsocial::~ComunicacaoEsocial() = default;

void ComunicacaoEsocial::Execute() {
  // An exception here skips Process and lands in Run's handler, which is how a message is
  // rejected.
  Validate();
  Process();
}

void ComunicacaoEsocial::Run() {
  const auto started = std::chrono::steady_clock::now();
  logger_->info("Comando iniciado: command_id={} command_type={}", app_message_.command_id, app_message_.command_type);
  try {
    Execute();
  } catch (...) {
    std::string description;
    try {
      throw;
    } catch (const std::exception& e) {
      description = e.what();
    } catch (...) {
      description = "Erro desconhecido";
    }
    try {
      SetError("Erro ao processar o comando. command_id: " + app_message_.command_id +
                   ", command_type: " + app_message_.command_type,
               description);
    } catch (...) {
      // No memory left for the texts: the reply still says the command failed.
      callback_parameters_.success = false;
    }
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  // The logger reports its own failures (to stderr) and never throws.
  logger_->info("Comando terminado: command_id={} success={} message=\"{}\" duração={} ms",
                LogExcerpt(callback_parameters_.command_id, 200), callback_parameters_.success,
                LogExcerpt(callback_parameters_.message), ms);
  try {
    if (callback_) callback_(callback_parameters_);
  } catch (...) {
    // The reply could not be written; nothing else can report it.
  }
}

void ComunicacaoEsocial::SetResult(bool success, const std::string& message, const std::string& description) {
  // CallbackParams starts with success true, so a Process that returns without setting a result is
  // reported as a success with empty texts.
  callback_parameters_.success = success;
  callback_parameters_.message = message;
  callback_parameters_.description = description;
}

void ComunicacaoEsocial::SetError(const std::string& message, const std::string& description) {
  SetResult(false, message, description);
}

void ComunicacaoEsocial::SetSuccess(const std::string& message, const std::string& description) {
  SetResult(true, message, description);
}

}  // namespace orvo
