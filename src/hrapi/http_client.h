// HTTPS POST over libcurl for the HR back-end client.
//
// One HttpClient owns one curl handle and so one connection, kept alive and
// reused by every call: the trust store is loaded and the TLS handshake made
// once per client. Peer and host name verification are always on, against the
// system trust store plus an optional PEM bundle; only https is allowed and
// redirects are not followed. A connect timeout and a stalled-transfer limit
// bound every call, and a size limit every answer held in memory; nothing is
// retried. Not thread-safe: one client per command thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

#include "platform/curl_support.h"
#include "platform/deleter.h"

namespace orvo {

struct HttpOptions {
  std::string ca_file;  // extra PEM trust bundle; empty means the system store only
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A transfer that moves no data for this long is abandoned.
  std::chrono::seconds stall_timeout{120};
  // Largest answer body held in memory; nothing means the
  // ORVO_HR_MAX_ANSWER_BYTES setting, 256 MiB by default.
  std::optional<std::uint64_t> max_answer_bytes;
};

// Receives a body piece by piece as it arrives; what it raises ends the call
// and reaches the caller.
using BodySink = std::function<void(std::string_view)>;

struct HttpResponse {
  long status = 0;
  std::string reason;        // reason phrase of the status line
  std::string content_type;  // Content-Type header value, as sent
  std::string body;
};

// A call that got no usable HTTP response: no connection, TLS failure,
// timeout, dropped connection, an answer larger than the limit.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpClient {
 public:
  // The constructor raises SettingsError for a bad ORVO_HR_MAX_ANSWER_BYTES
  // when options leave the limit to the setting.
  explicit HttpClient(HttpOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Post sends one POST request. header_lines are complete "Name: value"
  // lines (copies are wiped after the call, as they may carry credentials);
  // with no body the request carries an empty one and no content type.
  // Returns whatever status the server answered; raises HttpError when no
  // response arrived, and when the answer's body is larger than the limit
  // (stopping the transfer as soon as that is known). With a success_sink,
  // the body of a 2xx answer goes to it instead of into the response, and is
  // not bound by the limit; what the sink raises is raised again. The error
  // text never holds a header value.
  HttpResponse Post(const std::string& url, const std::vector<std::string_view>& header_lines,
                    const std::optional<std::string>& body, const BodySink& success_sink = {});

  std::uint64_t max_answer_bytes() const { return max_answer_bytes_; }

 private:
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static CURLcode OnSslContext(CURL* curl, void* ssl_ctx, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent);

  // Constant after construction.
  const HttpOptions options_;
  std::uint64_t max_answer_bytes_ = 0;
  std::unique_ptr<CURL, Deleter<curl_easy_cleanup>> curl_;

  // State of the call in progress.
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::string trust_error_;     // why the extra trust bundle could not be loaded
  HttpResponse* response_ = nullptr;  // the response being received
  const BodySink* success_sink_ = nullptr;
  bool body_started_ = false;
  bool body_to_sink_ = false;   // this answer's body goes to success_sink_
  bool too_large_ = false;      // the body passed max_answer_bytes_
  std::exception_ptr sink_error_;
  StallWatch stall_watch_;
};

}  // namespace orvo
