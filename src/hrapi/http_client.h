// HTTPS POST for the HR back-end client, over the program's HTTPS connection
// (platform/https_connection.h).
//
// One HttpClient owns one connection, kept alive and reused by every call: the
// trust store is loaded and the TLS handshake made once per client. Peer and
// host name verification are always on, against the system trust store plus
// an optional PEM bundle; only https is allowed and redirects are not
// followed. A connect timeout, a stalled-transfer limit and a limit on the
// whole call bound every call, and a size limit every answer held in memory;
// nothing is sent twice. Not thread-safe: one client per command thread.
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

#include "platform/https_connection.h"

namespace orvo {

struct HttpOptions {
  std::string ca_file;  // extra PEM trust bundle; empty means the system store only
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A transfer that moves no data for this long is abandoned.
  std::chrono::seconds stall_timeout{120};
  // A call that takes longer than this from start to end is abandoned, however
  // its bytes trickle in.
  std::chrono::seconds call_timeout{1800};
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
// timeout, dropped connection, an answer larger than the limit. Its text
// never holds a header value.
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
  // lines, or "Name;" for an empty value (copies are wiped after the call,
  // as they may carry credentials);
  // with no body the request carries an empty one and no content type.
  // Returns whatever status the server answered; raises HttpError when no
  // response arrived, and when the answer's body is larger than the limit
  // (stopping the transfer as soon as that is known). With a success_sink,
  // the body of a 2xx answer goes to it instead of into the response, and is
  // not bound by the limit; what the sink raises is raised again. The error
  // text never holds a header value.
  HttpResponse Post(const std::string& url, const std::vector<std::string_view>& header_lines,
                    const std::optional<std::string>& body, const BodySink& success_sink = {});

  std::uint64_t max_answer_bytes() const;

 private:
  // Constant after construction.
  const HttpOptions options_;
  const std::uint64_t max_answer_bytes_;

  std::unique_ptr<HttpsConnection> connection_;
};

}  // namespace orvo
