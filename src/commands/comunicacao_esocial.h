// Base of every command: runs Validate then Process, collects the result in a
// CallbackParams and hands it to the host's completion callback exactly once,
// whatever escapes the work.
//
// A command runs on a thread of its own through CommandThread, which owns it.
// The AppMessage is the host's and outlives the command. Result fields are
// touched only by the thread that runs the command.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <spdlog/logger.h>

#include "commands/callback_params.h"
#include "messaging/native_messaging.h"

namespace orvo {

class XDataClient;
class EsocialEngine;

class ComunicacaoEsocial {
 public:
  ComunicacaoEsocial(const AppMessage& app_message, CommandCallback callback);
  virtual ~ComunicacaoEsocial();

  ComunicacaoEsocial(const ComunicacaoEsocial&) = delete;
  ComunicacaoEsocial& operator=(const ComunicacaoEsocial&) = delete;

  // Run does the command's work on the calling thread and then calls the
  // completion callback; nothing escapes it.
  void Run();

  const AppMessage& app_message() const { return app_message_; }

 protected:
  // Validate checks the message before any work; throws to reject it.
  virtual void Validate() = 0;
  // Process does the command's work and sets the result.
  virtual void Process() = 0;

  void SetResult(bool success, const std::string& message, const std::string& description);
  void SetError(const std::string& message, const std::string& description);
  void SetSuccess(const std::string& message, const std::string& description);

  const CallbackParams& callback_parameters() const { return callback_parameters_; }

  // CreateXDataClient builds a client of the HR back-end for this message:
  // base address from the settings, "Authorization" and "tenant_id" from the
  // token on every request. The caller owns it. Raises "Invalid token" for an
  // unreadable token and SettingsError for a missing or bad address.
  std::unique_ptr<XDataClient> CreateXDataClient();

  // CreateEsocialEngine builds the engine for the employer id: the user picks
  // the certificate (or ORVO_CERT_SERIAL names it), which must not have
  // expired; production environment, layout S-1.2. The caller owns it.
  // Raises "Certificado não informado" when the picker was cancelled and
  // "Certificado Vencido - Vencimento: <date-time>" for an expired one.
  std::unique_ptr<EsocialEngine> CreateEsocialEngine(const std::string& id_empregador);

  std::shared_ptr<spdlog::logger> logger_;
  const AppMessage& app_message_;

 private:
  void Execute();

  CommandCallback callback_;
  CallbackParams callback_parameters_;
};

}  // namespace orvo
