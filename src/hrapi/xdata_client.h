// Client of the HR back-end's XData REST services: posts one operation per
// call under the base address, adds the caller's credentials and the expand
// level to every request, applies the status table of the result kind and
// turns failure answers into XDataRequestError.
//
// The client owns every record read from its responses (objects()); they die
// with it. Not thread-safe: one client per command thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hrapi/http_client.h"
#include "hrapi/xdata_json_reader.h"
#include "platform/secure_buffer.h"

namespace orvo {

// What an operation returns; selects the row of the status table.
enum class XDataResultKind { kNone, kObject, kList, kStream };

class XDataClient {
 public:
  explicit XDataClient(HttpOptions options);

  // SetBaseUrl sets the address operation routes are appended to (a trailing
  // "/" is dropped).
  void SetBaseUrl(std::string base_url);
  const std::string& base_url() const { return base_url_; }

  // SetCredentials makes every later request carry "Authorization" with
  // "Bearer " + token and "tenant_id" with the slug, replacing earlier values.
  // The token is kept in a wiped buffer and never appears in an error text.
  void SetCredentials(std::string_view token, std::string_view slug);

  // Post calls contract/operation with the JSON body (none when empty).
  // Returns the body to read, or nothing where the status table gives no
  // result (operations without result, 204, and 404 for a single object); a
  // 204 for a stream returns an empty body. Raises XDataRequestError for a
  // failure status and HttpError when no response arrived.
  std::optional<std::string> Post(std::string_view contract, std::string_view operation,
                                  const std::optional<std::string>& body, XDataResultKind kind);

  // Download calls contract/operation for a stream result like Post, but the
  // body of a successful answer goes to sink as it arrives, never held in
  // memory (a 204 gives it nothing). Raises as Post does, and raises again
  // what sink raised.
  void Download(std::string_view contract, std::string_view operation, const std::optional<std::string>& body,
                const BodySink& sink);

  // objects is the pool that owns the records read through this client.
  XDataObjectPool& objects() { return objects_; }

 private:
  HttpResponse Send(const std::string& url, const std::optional<std::string>& body, const BodySink& sink);
  std::string Url(std::string_view contract, std::string_view operation) const;
  [[noreturn]] static void Fail(const std::string& url, const HttpResponse& response);

  HttpClient http_;
  std::string base_url_;
  SecureString authorization_line_;
  std::string tenant_line_;
  XDataObjectPool objects_;
};

}  // namespace orvo
