// HttpClient over the program's HTTPS connection: the answer size limit and
// the texts of the failures, in the words the HR back-end's users meet.
#include "hrapi/http_client.h"

#include <utility>

#include "hrapi/hr_settings.h"
#include "platform/secure_buffer.h"
#include "platform/settings.h"

namespace orvo {
namespace {

constexpr long long kDefaultMaxAnswerBytes = 256LL * 1024 * 1024;

// AnswerLimit returns options.max_answer_bytes, or else the
// ORVO_HR_MAX_ANSWER_BYTES setting (256 MiB by default). Raises
// SettingsError for a bad setting.
std::uint64_t AnswerLimit(const HttpOptions& options) {
  // A limit given in the options wins, even 0, and the setting is then not read, so a bad setting
  // raises nothing.
  if (options.max_answer_bytes) return *options.max_answer_bytes;
  // The minimum of 1 keeps negative numbers out, so the cast to unsigned preserves the value.
  return static_cast<std::uint64_t>(
      settings::GetInt(settings::kHrMaxAnswerBytes, kDefaultMaxAnswerBytes, 1, 1LL << 62));
}

HttpError CommunicationError(const std::string& url, const std::string& detail) {
  return HttpError("Erro de comunicação com " + url + ": " + detail);
}

// Detail describes a failed exchange in the user's words, the library's
// where it has the better ones.
std::string Detail(const HttpsFailure& failure, const HttpOptions& options) {
  switch (failure.fault) {
    case HttpsFault::kStalled:
      return "nenhum dado trocado com o servidor em " + std::to_string(options.stall_timeout.count()) + " s";
    case HttpsFault::kCallTimeout:
      return "a chamada passou do limite de " + std::to_string(options.call_timeout.count()) + " s (configuração " +
             settings::kHttpCallTimeout + ")";
    case HttpsFault::kTrustFile: return "Não foi possível ler os certificados confiáveis de " + options.ca_file;
    case HttpsFault::kServerCertificate:
    case HttpsFault::kTlsRefused:
      // As libcurl puts it, whichever library refused the server.
      return failure.text.rfind("SSL", 0) == 0 ? failure.text : "SSL certificate problem: " + failure.text;
    default: return failure.text;
  }
}

HttpsOptions ConnectionOptions(const HttpOptions& options, std::uint64_t max_answer_bytes) {
  HttpsOptions o;
  o.ca_file = options.ca_file;
  o.connect_timeout = options.connect_timeout;
  o.stall_timeout = options.stall_timeout;
  o.call_timeout = options.call_timeout;
  o.max_answer_bytes = max_answer_bytes;
  return o;
}

}  // namespace

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)), max_answer_bytes_(AnswerLimit(options_)) {
  try {
    connection_ = std::make_unique<HttpsConnection>(ConnectionOptions(options_, max_answer_bytes_));
  } catch (const std::runtime_error& e) {
    throw HttpError(e.what());
  }
}

HttpClient::~HttpClient() = default;

std::uint64_t HttpClient::max_answer_bytes() const { return max_answer_bytes_; }

HttpResponse HttpClient::Post(const std::string& url, const std::vector<std::string_view>& header_lines,
                              const std::optional<std::string>& body, const BodySink& success_sink) {
  HttpsRequest request;
  request.url = url;
  request.headers.assign(header_lines.begin(), header_lines.end());
  if (body) request.body = *body;
  request.success_sink = success_sink;
  HttpsResponse answer;
  HttpsFailure failure;
  try {
    failure = connection_->Exchange(request, answer);
  } catch (...) {
    for (std::string& line : request.headers) WipeString(line);
    throw;
  }
  for (std::string& line : request.headers) WipeString(line);
  if (failure.fault == HttpsFault::kTooLarge) {
    throw HttpError("A resposta de " + url + " passa do limite de " + std::to_string(max_answer_bytes_) +
                    " bytes (configuração " + settings::kHrMaxAnswerBytes + ")");
  }
  if (failure.fault != HttpsFault::kNone) throw CommunicationError(url, Detail(failure, options_));
  HttpResponse response;
  response.status = answer.status;
  response.reason = std::move(answer.reason);
  response.content_type = std::move(answer.content_type);
  response.body = std::move(answer.body);
  return response;
}

}  // namespace orvo
