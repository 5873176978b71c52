// HttpsConnection over libcurl and OpenSSL: one curl handle per object, so
// one kept-alive connection; servers are verified against the system trust
// (UseSystemTrust) with the extra bundle added to the same store of that
// connection only.
//
// A request goes out once: its body is read through a callback that refuses
// to rewind, and the pre-request callback refuses a second send within one
// transfer, so libcurl's own retry of a request on a kept connection found
// dead fails instead of sending the request again.
#include "platform/https_connection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/curl_support.h"
#include "platform/deleter.h"

namespace orvo {
namespace {

using CurlPtr = std::unique_ptr<CURL, Deleter<curl_easy_cleanup>>;
using CurlUrlPtr = std::unique_ptr<CURLU, Deleter<curl_url_cleanup>>;

// The client's TLS 1.2 signature: RSA PKCS#1 v1.5 only. OpenSSL would pick
// RSA-PSS, which a token can only do as raw RSA, and many refuse that.
constexpr const char* kClientSigalgs = "RSA+SHA256:RSA+SHA384:RSA+SHA512";

void Check(CURLcode rc) {
  if (rc != CURLE_OK)
    throw std::runtime_error(std::string("Falha ao configurar o cliente HTTP: ") + curl_easy_strerror(rc));
}

template <class T>
void Set(CURL* curl, CURLoption option, T value) {
  Check(curl_easy_setopt(curl, option, value));
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

// The proxy addresses whose credentials a text must never show.
std::vector<std::string> ProxyAddresses(const std::string& proxy) {
  std::vector<std::string> proxies = {proxy};
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy", "ALL_PROXY"}) {
    if (const char* value = std::getenv(name)) proxies.emplace_back(value);
  }
  return proxies;
}

bool IsIpAddress(const std::string& host) {
  const std::unique_ptr<ASN1_OCTET_STRING, Deleter<ASN1_OCTET_STRING_free>> ip(a2i_IPADDRESS(host.c_str()));
  return ip != nullptr;
}

bool NameMatches(X509* cert, const std::string& host) {
  if (IsIpAddress(host)) return X509_check_ip_asc(cert, host.c_str(), 0) == 1;
  return X509_check_host(cert, host.data(), host.size(), 0, nullptr) == 1;
}

// What the TLS callbacks of a handshake-only transfer learn.
struct HandshakeState {
  std::string host;
  bool asked_for_certificate = false;
  long verify_result = X509_V_OK;  // of the chain, when the server asked
  bool name_matches = false;       // the server's certificate names host
};

int HandshakeStateIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Called when the server asks for a client certificate during a
// handshake-only transfer: by then the server's chain has been verified (a
// failure would have ended the handshake), so only its name is left to check.
// No certificate is offered.
int OnCertificateRequest(SSL* ssl, X509**, EVP_PKEY**) {
  auto* state = static_cast<HandshakeState*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), HandshakeStateIndex()));
  if (state == nullptr) return 0;
  state->asked_for_certificate = true;
  X509* peer = SSL_get0_peer_certificate(ssl);
  state->verify_result = peer != nullptr ? SSL_get_verify_result(ssl) : X509_V_ERR_UNSPECIFIED;
  state->name_matches = peer != nullptr && NameMatches(peer, state->host);
  return 0;
}

}  // namespace

class HttpsConnection::Impl {
 public:
  explicit Impl(HttpsOptions options);
  HttpsFailure Exchange(const HttpsRequest& request, HttpsResponse& response);
  HttpsHandshake Handshake(const std::string& url);

 private:
  // Sets what every transfer of the program shares on a handle.
  void SetCommon(CURL* c);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnRead(char* data, std::size_t size, std::size_t count, void* self);
  static int OnSeek(void* self, curl_off_t offset, int origin);
  static int OnPreRequest(void* self, char*, char*, int, int);
  static CURLcode OnSslContext(CURL* curl, void* ssl_ctx, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent);
  // Failure turns the result of a transfer into the connection's terms.
  HttpsFailure Failure(CURL* c, CURLcode rc) const;

  // Constant after construction.
  const HttpsOptions options_;
  CurlPtr curl_;

  // State of the transfer in progress.
  char error_buffer_[CURL_ERROR_SIZE] = {};
  const HttpsRequest* request_ = nullptr;
  HttpsResponse* response_ = nullptr;
  HandshakeState* handshake_ = nullptr;  // during Handshake only
  std::string_view unsent_;              // the part of the body not yet read by curl
  int sends_ = 0;                        // times curl was about to send the request
  bool resend_refused_ = false;
  bool body_started_ = false;
  bool body_to_sink_ = false;
  bool too_large_ = false;
  bool trust_file_failed_ = false;
  bool client_cert_failed_ = false;
  bool past_deadline_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::exception_ptr sink_error_;
  StallWatch stall_watch_;
};

HttpsConnection::HttpsConnection(HttpsOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpsConnection::~HttpsConnection() = default;

HttpsFailure HttpsConnection::Exchange(const HttpsRequest& request, HttpsResponse& response) {
  return impl_->Exchange(request, response);
}

HttpsHandshake HttpsConnection::Handshake(const std::string& url) { return impl_->Handshake(url); }

HttpsConnection::Impl::Impl(HttpsOptions options) : options_(std::move(options)) {
  InitCurlOnce();
  curl_.reset(curl_easy_init());
  if (!curl_) throw std::runtime_error("Falha ao criar o cliente HTTP");
  CURL* c = curl_.get();
  SetCommon(c);
  Set(c, CURLOPT_FOLLOWLOCATION, 0L);
  Set(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  Set(c, CURLOPT_NOPROGRESS, 0L);
  Set(c, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
  Set(c, CURLOPT_XFERINFODATA, this);
  Set(c, CURLOPT_TCP_KEEPALIVE, 1L);
  Set(c, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
  Set(c, CURLOPT_WRITEDATA, this);
  Set(c, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
  Set(c, CURLOPT_HEADERDATA, this);
  Set(c, CURLOPT_READFUNCTION, &Impl::OnRead);
  Set(c, CURLOPT_READDATA, this);
  Set(c, CURLOPT_SEEKFUNCTION, &Impl::OnSeek);
  Set(c, CURLOPT_SEEKDATA, this);
  Set(c, CURLOPT_PREREQFUNCTION, &Impl::OnPreRequest);
  Set(c, CURLOPT_PREREQDATA, this);
}

void HttpsConnection::Impl::SetCommon(CURL* c) {
  Set(c, CURLOPT_NOSIGNAL, 1L);
  Set(c, CURLOPT_ERRORBUFFER, error_buffer_);
  Set(c, CURLOPT_PROTOCOLS_STR, "https");
  Set(c, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(c, CURLOPT_SSL_VERIFYHOST, 2L);
  Check(UseSystemTrust(c));
  Set(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  Set(c, CURLOPT_SSL_CTX_FUNCTION, &Impl::OnSslContext);
  Set(c, CURLOPT_SSL_CTX_DATA, this);
  if (options_.tls12_only) {
    Set(c, CURLOPT_SSLVERSION,
        static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  }
  // Without a proxy of our own, curl takes the usual proxy variables.
  if (!options_.proxy.empty()) Set(c, CURLOPT_PROXY, options_.proxy.c_str());
  // The extra bundle is added to the store of each connection, beside the
  // system trust; a store libcurl cached would be shared with the handle's
  // later connections and grow each time.
  if (!options_.ca_file.empty()) Set(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
}

CURLcode HttpsConnection::Impl::OnSslContext(CURL*, void* ssl_ctx, void* self) {
  auto* t = static_cast<Impl*>(self);
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  if (!t->options_.ca_file.empty()) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    if (store == nullptr || X509_STORE_load_file(store, t->options_.ca_file.c_str()) != 1) {
      ERR_clear_error();
      t->trust_file_failed_ = true;
      return CURLE_SSL_CACERT_BADFILE;
    }
  }
  if (t->handshake_ != nullptr) {
    SSL_CTX_set_ex_data(ctx, HandshakeStateIndex(), t->handshake_);
    SSL_CTX_set_client_cert_cb(ctx, &OnCertificateRequest);
    return CURLE_OK;
  }
  const TlsClientIdentity* identity = t->request_ != nullptr ? &t->request_->identity : nullptr;
  if (identity != nullptr && identity->certificate != nullptr && identity->key != nullptr) {
    if (SSL_CTX_set1_client_sigalgs_list(ctx, kClientSigalgs) != 1) {
      ERR_clear_error();
      return CURLE_SSL_CIPHER;
    }
    if (SSL_CTX_use_certificate(ctx, identity->certificate) != 1 || SSL_CTX_use_PrivateKey(ctx, identity->key) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
      ERR_clear_error();
      t->client_cert_failed_ = true;
      return CURLE_SSL_CERTPROBLEM;
    }
  }
  return CURLE_OK;
}

int HttpsConnection::Impl::OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
  // curl's own low-speed check averages over several seconds and counts the
  // request just sent as activity; this one measures the last byte moved.
  auto* t = static_cast<Impl*>(self);
  if (t->options_.call_timeout.count() > 0 && std::chrono::steady_clock::now() >= t->deadline_) {
    t->past_deadline_ = true;
    return 1;
  }
  return t->stall_watch_.Stalled(received + sent) ? 1 : 0;
}

int HttpsConnection::Impl::OnPreRequest(void* self, char*, char*, int, int) {
  // Called each time the request is about to go out, on a new or a kept
  // connection. A second time within one transfer is libcurl sending it
  // again on its own.
  auto* t = static_cast<Impl*>(self);
  if (++t->sends_ == 1) return CURL_PREREQFUNC_OK;
  t->resend_refused_ = true;
  return CURL_PREREQFUNC_ABORT;
}

std::size_t HttpsConnection::Impl::OnRead(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<Impl*>(self);
  const std::size_t n = std::min(size * count, t->unsent_.size());
  std::memcpy(data, t->unsent_.data(), n);
  t->unsent_.remove_prefix(n);
  return n;
}

int HttpsConnection::Impl::OnSeek(void* self, curl_off_t, int) {
  // The body is never read a second time: a request needing it again would
  // be a request sent twice.
  static_cast<Impl*>(self)->resend_refused_ = true;
  return CURL_SEEKFUNC_FAIL;
}

std::size_t HttpsConnection::Impl::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<Impl*>(self);
  const std::string_view line(data, size * count);
  if (t->response_ != nullptr && line.rfind("HTTP/", 0) == 0) {
    // A new status line (after an interim 1xx answer, too) starts a new reason.
    const std::size_t code = line.find(' ');
    const std::size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    t->response_->reason = reason == std::string_view::npos ? "" : Trimmed(line.substr(reason + 1));
  }
  return size * count;
}

std::size_t HttpsConnection::Impl::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* t = static_cast<Impl*>(self);
  const std::size_t n = size * count;
  std::string& body = t->response_->body;
  if (!t->body_started_) {
    t->body_started_ = true;
    long status = 0;
    curl_easy_getinfo(t->curl_.get(), CURLINFO_RESPONSE_CODE, &status);
    t->body_to_sink_ = t->request_->success_sink && status >= 200 && status < 300;
    curl_off_t announced = -1;
    if (!t->body_to_sink_ &&
        curl_easy_getinfo(t->curl_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0) {
      if (static_cast<std::uint64_t>(announced) > t->options_.max_answer_bytes) {
        t->too_large_ = true;
        return 0;
      }
      // Room for the announced length at once, within reason: the body grows
      // by copies otherwise, and a large answer pays for each.
      constexpr curl_off_t kMaxReserve = curl_off_t{64} * 1024 * 1024;
      body.reserve(static_cast<std::size_t>(std::min(announced, kMaxReserve)));
    }
  }
  if (t->body_to_sink_) {
    try {
      t->request_->success_sink(std::string_view(data, n));
    } catch (...) {
      t->sink_error_ = std::current_exception();
      return 0;
    }
    return n;
  }
  if (n > t->options_.max_answer_bytes - body.size()) {
    t->too_large_ = true;
    return 0;
  }
  body.append(data, n);
  return n;
}

HttpsFailure HttpsConnection::Impl::Failure(CURL* c, CURLcode rc) const {
  HttpsFailure f;
  f.code = rc;
  if (too_large_) {
    f.fault = HttpsFault::kTooLarge;
    f.code = CURLE_FILESIZE_EXCEEDED;
  } else if (resend_refused_ || rc == CURLE_SEND_FAIL_REWIND) {
    // The kept connection answered nothing to the request written on it.
    f.fault = HttpsFault::kClosed;
    f.code = CURLE_GOT_NOTHING;
  } else if (past_deadline_) {
    f.fault = HttpsFault::kCallTimeout;
    f.code = CURLE_OPERATION_TIMEDOUT;
  } else if (rc == CURLE_ABORTED_BY_CALLBACK && stall_watch_.stalled()) {
    f.fault = HttpsFault::kStalled;
    f.code = CURLE_OPERATION_TIMEDOUT;
  } else if (trust_file_failed_) {
    f.fault = HttpsFault::kTrustFile;
  } else {
    switch (rc) {
      case CURLE_OK: return f;
      case CURLE_UNSUPPORTED_PROTOCOL:
      case CURLE_URL_MALFORMAT: f.fault = HttpsFault::kBadAddress; break;
      case CURLE_COULDNT_RESOLVE_HOST: f.fault = HttpsFault::kResolve; break;
      case CURLE_COULDNT_RESOLVE_PROXY: f.fault = HttpsFault::kResolveProxy; break;
      case CURLE_COULDNT_CONNECT: f.fault = HttpsFault::kConnect; break;
      case CURLE_OPERATION_TIMEDOUT: f.fault = HttpsFault::kTimeout; break;
      case CURLE_GOT_NOTHING:
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_PARTIAL_FILE: f.fault = HttpsFault::kClosed; break;
      case CURLE_PEER_FAILED_VERIFICATION: {
        long verify_result = X509_V_OK;
        curl_easy_getinfo(c, CURLINFO_SSL_VERIFYRESULT, &verify_result);
        f.fault = HttpsFault::kServerCertificate;
        f.verify_result = verify_result;
        break;
      }
      case CURLE_SSL_CONNECT_ERROR:
        f.fault = client_cert_failed_ ? HttpsFault::kClientCertificate : HttpsFault::kSecureChannel;
        break;
      case CURLE_SSL_CERTPROBLEM: f.fault = HttpsFault::kClientCertificate; break;
      case CURLE_SSL_CACERT_BADFILE: f.fault = HttpsFault::kTrustFile; break;
      default: f.fault = HttpsFault::kOther; break;
    }
  }
  if (f.fault == HttpsFault::kTrustFile) {
    f.code = CURLE_SSL_CACERT_BADFILE;
    f.text = std::string(curl_easy_strerror(CURLE_SSL_CACERT_BADFILE)) + " (" + options_.ca_file + ")";
  } else if (f.code != rc) {
    f.text = curl_easy_strerror(static_cast<CURLcode>(f.code));
  } else {
    f.text = error_buffer_[0] != '\0' ? std::string(error_buffer_) : std::string(curl_easy_strerror(rc));
  }
  f.text = BlotCredentials(std::move(f.text), ProxyAddresses(options_.proxy));
  return f;
}

HttpsFailure HttpsConnection::Impl::Exchange(const HttpsRequest& request, HttpsResponse& response) {
  CURL* c = curl_.get();
  HeaderListPtr headers;
  for (const std::string& line : request.headers) AppendHeader(headers, line);
  AppendHeader(headers, "Expect:");
  const bool post = request.method == "POST";
  if (post && request.body.empty()) AppendHeader(headers, "Content-Type:");

  response = HttpsResponse();
  request_ = &request;
  response_ = &response;
  unsent_ = request.body;
  sends_ = 0;
  resend_refused_ = body_started_ = body_to_sink_ = too_large_ = false;
  trust_file_failed_ = client_cert_failed_ = past_deadline_ = false;
  sink_error_ = nullptr;
  error_buffer_[0] = '\0';
  stall_watch_.Start(options_.stall_timeout);
  deadline_ = std::chrono::steady_clock::now() + options_.call_timeout;
  Set(c, CURLOPT_URL, request.url.c_str());
  Set(c, CURLOPT_HTTPHEADER, headers.get());
  if (post) {
    Set(c, CURLOPT_POST, 1L);
    Set(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    Set(c, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode rc = curl_easy_perform(c);
  // The handle must not keep pointers to this call's headers and body.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  unsent_ = {};
  request_ = nullptr;
  response_ = nullptr;
  if (sink_error_) std::rethrow_exception(std::exchange(sink_error_, nullptr));

  long status = 0;
  if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK) response.status = static_cast<int>(status);
  char* content_type = nullptr;
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK && content_type != nullptr) {
    response.content_type = content_type;
  }
  return Failure(c, rc);
}

HttpsHandshake HttpsConnection::Impl::Handshake(const std::string& url) {
  HttpsHandshake result;
  CurlUrlPtr parsed(curl_url());
  char* host = nullptr;
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
      curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    result.failure.fault = HttpsFault::kBadAddress;
    result.failure.code = CURLE_URL_MALFORMAT;
    return result;
  }
  HandshakeState state;
  state.host = host;
  curl_free(host);
  if (state.host.size() > 2 && state.host.front() == '[') state.host = state.host.substr(1, state.host.size() - 2);
  result.host = state.host;

  CurlPtr curl(curl_easy_init());
  if (!curl) throw std::runtime_error("falha ao criar o cliente HTTP");
  CURL* c = curl.get();
  error_buffer_[0] = '\0';
  trust_file_failed_ = client_cert_failed_ = too_large_ = resend_refused_ = past_deadline_ = false;
  try {
    SetCommon(c);
  } catch (const std::runtime_error&) {
    // A refused setting leaves curl's defaults, which verify as well.
  }
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  handshake_ = &state;
  const CURLcode rc = curl_easy_perform(c);
  handshake_ = nullptr;
  result.client_certificate_requested = state.asked_for_certificate;
  if (rc == CURLE_OK) return result;
  if (state.asked_for_certificate && state.verify_result == X509_V_OK && state.name_matches) {
    result.client_certificate_required = true;
    return result;
  }
  if (state.asked_for_certificate) {
    // The handshake got as far as the server's request, and failed after it
    // for want of a client certificate; the server itself did not pass.
    result.failure.fault = HttpsFault::kServerCertificate;
    result.failure.code = CURLE_PEER_FAILED_VERIFICATION;
    result.failure.verify_result = state.verify_result;
    return result;
  }
  result.failure = Failure(c, rc);
  return result;
}

}  // namespace orvo
