// HttpClient over libcurl and OpenSSL: one curl handle per client, so one
// kept-alive connection; servers are verified against the system trust
// (UseSystemTrust) with the extra trust bundle added to the same store.
#include <algorithm>
#include <cstring>
#include <utility>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "hrapi/http_client.h"
#include "hrapi/http_client_shared.h"
#include "platform/curl_support.h"
#include "platform/deleter.h"

namespace orvo {
namespace {

// Drops CR, LF and spaces at the end but only spaces at the front. Returns a copy, since the view
// points into libcurl's buffer, which is gone after the callback.
std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

void Check(CURLcode rc) {
  if (rc != CURLE_OK) {
    throw HttpError(std::string("Falha ao configurar o cliente HTTP: ") + curl_easy_strerror(rc));
  }
}

// curl_easy_setopt is variadic and converts nothing, so the argument must already have the type
// the option reads: hence the 1L literals and the casts to long and curl_off_t at the calls.
template <class T>
void Set(CURL* curl, CURLoption option, T value) {
  Check(curl_easy_setopt(curl, option, value));
}

}  // namespace

// The handle stores this object's address as callback data, so an Impl must stay where it was
// built. Post sets the per-call state, the static callbacks fill it while curl_easy_perform runs,
// and Post then turns it into a response or an exception.
class HttpClient::Impl {
 public:
  explicit Impl(HttpOptions options);
  HttpResponse Post(const std::string& url, const std::vector<std::string_view>& header_lines,
                    const std::optional<std::string>& body, const BodySink& success_sink);
  std::uint64_t max_answer_bytes() const { return max_answer_bytes_; }

 private:
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static CURLcode OnSslContext(CURL* curl, void* ssl_ctx, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent);

  // Constant after construction.
  const HttpOptions options_;
  // Must stay declared after options_: members are initialised in declaration order and
  // AnswerLimit reads options_.
  const std::uint64_t max_answer_bytes_;
  std::unique_ptr<CURL, Deleter<curl_easy_cleanup>> curl_;

  // State of the call in progress.
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::string trust_error_;           // why the extra trust bundle could not be loaded
  HttpResponse* response_ = nullptr;  // the response being received
  const BodySink* success_sink_ = nullptr;
  bool body_started_ = false;
  bool body_to_sink_ = false;  // this answer's body goes to success_sink_
  bool too_large_ = false;     // the body passed max_answer_bytes_
  std::exception_ptr sink_error_;
  StallWatch stall_watch_;
};

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Defined after Impl because destroying it needs the complete type.
HttpClient::~HttpClient() = default;

HttpResponse HttpClient::Post(const std::string& url, const std::vector<std::string_view>& header_lines,
                              const std::optional<std::string>& body, const BodySink& success_sink) {
  return impl_->Post(url, header_lines, body, success_sink);
}

std::uint64_t HttpClient::max_answer_bytes() const { return impl_->max_answer_bytes(); }

HttpClient::Impl::Impl(HttpOptions options) : options_(std::move(options)), max_answer_bytes_(AnswerLimit(options_)) {
  InitCurlOnce();
  curl_.reset(curl_easy_init());
  if (!curl_) throw HttpError("Falha ao criar o cliente HTTP");
  CURL* c = curl_.get();
  // Keeps libcurl from using signals for its time-outs, which would be unsafe with several
  // threads.
  Set(c, CURLOPT_NOSIGNAL, 1L);
  Set(c, CURLOPT_ERRORBUFFER, error_buffer_);
  Set(c, CURLOPT_PROTOCOLS_STR, "https");
  Set(c, CURLOPT_FOLLOWLOCATION, 0L);
  Set(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  Set(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 makes the certificate's name match the host; VERIFYPEER alone checks only the chain.
  Set(c, CURLOPT_SSL_VERIFYHOST, 2L);
  Check(UseSystemTrust(c));
  Set(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  // Progress calls are off by default; without this OnProgress would never run and a stalled
  // transfer would not be noticed.
  Set(c, CURLOPT_NOPROGRESS, 0L);
  Set(c, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
  Set(c, CURLOPT_XFERINFODATA, this);
  Set(c, CURLOPT_TCP_KEEPALIVE, 1L);
  Set(c, CURLOPT_POST, 1L);
  Set(c, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
  Set(c, CURLOPT_WRITEDATA, this);
  Set(c, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
  Set(c, CURLOPT_HEADERDATA, this);
  if (!options_.ca_file.empty()) {
    // Added to this connection's store, beside the system trust; a store
    // libcurl cached would be shared with the handle's later connections.
    Set(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    Set(c, CURLOPT_SSL_CTX_FUNCTION, &Impl::OnSslContext);
    Set(c, CURLOPT_SSL_CTX_DATA, this);
  }
}

// libcurl calls this while preparing a TLS connection, before the handshake. The callback can only
// return a code, so the readable reason is left in trust_error_ for Post.
CURLcode HttpClient::Impl::OnSslContext(CURL*, void* ssl_ctx, void* self) {
  auto* client = static_cast<Impl*>(self);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (store == nullptr || X509_STORE_load_file(store, client->options_.ca_file.c_str()) != 1) {
    // OpenSSL's error queue belongs to the thread; entries left here could be mistaken for the
    // failure of a later call.
    ERR_clear_error();
    client->trust_error_ = UnreadableTrustFileText(client->options_);
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// A non-zero return makes libcurl abort the transfer. Bytes of both directions are summed, so a
// long upload counts as activity as much as a download.
int HttpClient::Impl::OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  // curl's own low-speed check averages over several seconds and counts the
  // request just sent as activity; this one measures the last byte moved.
  auto* client = static_cast<Impl*>(self);
  return client->stall_watch_.Stalled(received + sent) ? 1 : 0;
}

// Returning anything but n makes libcurl end the transfer with a write error; the flag or
// exception stored beforehand tells Post the real cause.
std::size_t HttpClient::Impl::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* client = static_cast<Impl*>(self);
  const std::size_t n = size * count;
  std::string& body = client->response_->body;
  if (!client->body_started_) {
    client->body_started_ = true;
    long status = 0;
    curl_easy_getinfo(client->curl_.get(), CURLINFO_RESPONSE_CODE, &status);
    // The headers are complete by the first piece, so the status is known and the choice holds for
    // the whole body. The pointer is set even when the caller gave no sink, hence the second test
    // for an empty function.
    client->body_to_sink_ = client->success_sink_ != nullptr && *client->success_sink_ && status >= 200 && status < 300;
    // Stays at or below zero when the server announces no length; the check on each piece then
    // enforces the limit alone.
    curl_off_t anunciado = -1;
    if (!client->body_to_sink_ &&
        curl_easy_getinfo(client->curl_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &anunciado) == CURLE_OK &&
        anunciado > 0) {
      if (static_cast<std::uint64_t>(anunciado) > client->max_answer_bytes_) {
        client->too_large_ = true;
        return 0;
      }
      // Room for the announced length at once, within reason: the body grows
      // by copies otherwise, and a large answer pays for each.
      constexpr curl_off_t kMaxReserve = curl_off_t{64} * 1024 * 1024;
      // An announced 10 MiB is reserved whole, 200 MiB only up to 64 MiB.
      body.reserve(static_cast<std::size_t>(std::min(anunciado, kMaxReserve)));
    }
  }
  if (client->body_to_sink_) {
    try {
      (*client->success_sink_)(std::string_view(data, n));
    } catch (...) {
      // An exception must not unwind through libcurl's C frames, so it is kept here and raised
      // again by Post.
      client->sink_error_ = std::current_exception();
      return 0;
    }
    return n;
  }
  // The body never exceeds the limit, so the subtraction cannot wrap, whereas adding n to the size
  // could. With a limit of 100 and 90 bytes held, 10 more pass and 11 are refused.
  if (n > client->max_answer_bytes_ - body.size()) {
    client->too_large_ = true;
    return 0;
  }
  body.append(data, n);
  return n;
}

std::size_t HttpClient::Impl::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* client = static_cast<Impl*>(self);
  const std::string_view line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after an interim 1xx answer, too) starts a new reason.
    const std::size_t code = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the spaces at 8 and 12 leave "Not Found"; "HTTP/1.1 200" has no
    // second space and gives an empty reason.
    const std::size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    client->response_->reason = reason == std::string_view::npos ? "" : Trimmed(line.substr(reason + 1));
  }
  return size * count;
}

HttpResponse HttpClient::Impl::Post(const std::string& url, const std::vector<std::string_view>& header_lines,
                                    const std::optional<std::string>& body, const BodySink& success_sink) {
  CURL* c = curl_.get();
  HeaderListPtr headers;
  for (std::string_view line : header_lines) AppendHeader(headers, std::string(line));
  // A name with nothing after the colon removes libcurl's own header. Without this, a large body
  // could wait for a "100 Continue" before being sent.
  AppendHeader(headers, "Expect:");
  // Otherwise libcurl would label the empty POST as a URL-encoded form.
  if (!body) AppendHeader(headers, "Content-Type:");

  HttpResponse response;
  // Points to a local, so it is valid only until the transfer returns and is cleared right after.
  response_ = &response;
  success_sink_ = &success_sink;
  body_started_ = false;
  body_to_sink_ = false;
  too_large_ = false;
  sink_error_ = nullptr;
  // libcurl may fail without writing a message; clearing the buffer keeps the previous call's text
  // out of this error.
  error_buffer_[0] = '\0';
  trust_error_.clear();
  stall_watch_.Start(options_.stall_timeout);
  Set(c, CURLOPT_URL, url.c_str());
  Set(c, CURLOPT_HTTPHEADER, headers.get());
  Set(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
  // libcurl does not copy the body, so it must live through the transfer; the explicit size lets
  // it contain NUL bytes. The empty string matters too: with a null pointer libcurl would ask a
  // read callback for data.
  Set(c, CURLOPT_POSTFIELDS, body ? body->data() : "");
  const CURLcode rc = curl_easy_perform(c);
  // The handle must not keep pointers to this call's headers and body.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  response_ = nullptr;
  success_sink_ = nullptr;
  // Checked before rc, because a failing sink and an oversized body both reach rc as a mere write
  // error. The exchange also leaves no exception stored in the client.
  if (sink_error_) std::rethrow_exception(std::exchange(sink_error_, nullptr));
  if (too_large_) throw AnswerTooLarge(url, max_answer_bytes_);
  if (rc != CURLE_OK) {
    std::string detail;
    // A stall shows in rc only as an abort by callback, so the specific causes come first, then
    // libcurl's message, then the generic text for the code.
    if (stall_watch_.stalled()) {
      detail = StalledText(options_);
    } else if (!trust_error_.empty()) {
      detail = trust_error_;
    } else {
      detail = error_buffer_[0] != '\0' ? std::string(error_buffer_) : std::string(curl_easy_strerror(rc));
    }
    throw CommunicationError(url, detail);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  char* content_type = nullptr;
  // The string belongs to the handle and is null when the answer had no such header, so it is
  // copied only when present.
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr) {
    response.content_type = content_type;
  }
  return response;
}

}  // namespace orvo
