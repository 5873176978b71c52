// HTTPS POST over libcurl for the HR back-end client.
//
// One HttpClient owns one curl handle and so one connection, kept alive and
// reused by every call: the trust store is loaded and the TLS handshake made
// once per client. Peer and host name verification are always on, against the
// system trust store plus an optional PEM bundle; only https is allowed and
// redirects are not followed. A connect timeout and a stalled-transfer limit
// bound every call; nothing is retried. Not thread-safe: one client per
// command thread.
#pragma once

#include <chrono>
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
};

struct HttpResponse {
  long status = 0;
  std::string reason;        // reason phrase of the status line
  std::string content_type;  // Content-Type header value, as sent
  std::string body;
};

// A call that got no HTTP response: no connection, TLS failure, timeout,
// dropped connection.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Post sends one POST request. header_lines are complete "Name: value"
  // lines (copies are wiped after the call, as they may carry credentials);
  // with no body the request carries an empty one and no content type.
  // Returns whatever status the server answered; raises HttpError when no
  // response arrived. The error text never holds a header value.
  HttpResponse Post(const std::string& url, const std::vector<std::string_view>& header_lines,
                    const std::optional<std::string>& body);

 private:
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static CURLcode OnSslContext(CURL* curl, void* ssl_ctx, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent);

  const HttpOptions options_;
  std::unique_ptr<CURL, Deleter<curl_easy_cleanup>> curl_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::string trust_error_;     // why the extra trust bundle could not be loaded
  HttpResponse* response_ = nullptr;  // the response being received
  // Stall detection for the call in progress.
  StallWatch stall_watch_;
};

}  // namespace orvo
