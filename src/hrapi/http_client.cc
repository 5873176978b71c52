/*
 * Works out the answer size limit and builds the error texts, so that each HTTP back-end reports
 * the same failure in the same words.
 */
#include "hrapi/http_client_shared.h"

#include "platform/settings.h"

namespace orvo {
namespace {

constexpr long long kDefaultMaxAnswerBytes = 256LL * 1024 * 1024;

}  // namespace

std::uint64_t AnswerLimit(const HttpOptions& options) {
  // A limit given in the options wins, even 0, and the setting is then not read, so a bad setting
  // raises nothing.
  if (options.max_answer_bytes) return *options.max_answer_bytes;
  // The minimum of 1 keeps negative numbers out, so the cast to unsigned preserves the value.
  return static_cast<std::uint64_t>(
      settings::GetInt(settings::kHrMaxAnswerBytes, kDefaultMaxAnswerBytes, 1, 1LL << 62));
}

HttpError AnswerTooLarge(const std::string& url, std::uint64_t limit) {
  return HttpError("A resposta de " + url + " passa do limite de " + std::to_string(limit) + " bytes (configuração " +
                   settings::kHrMaxAnswerBytes + ")");
}

HttpError CommunicationError(const std::string& url, const std::string& detail) {
  return HttpError("Erro de comunicação com " + url + ": " + detail);
}

std::string StalledText(const HttpOptions& options) {
  return "nenhum dado trocado com o servidor em " + std::to_string(options.stall_timeout.count()) + " s";
}

std::string UnreadableTrustFileText(const HttpOptions& options) {
  return "Não foi possível ler os certificados confiáveis de " + options.ca_file;
}

}  // namespace orvo
