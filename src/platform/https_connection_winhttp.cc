// HttpsConnection over WinHTTP: one session per object and one connection
// handle per peer, so WinHTTP keeps each connection alive across exchanges.
// The system trust store verifies the server; when it refuses one and there
// is an extra PEM bundle, a request without credentials shows the bundle the
// server's certificate, and only that certificate is accepted for the
// exchanges that follow (ServerCheck, ProbeServer).
//
// A request goes out once: redirects and automatic logon are off, the body
// is written after the request (WinHTTP keeps no copy to send again), and a
// request that WinHTTP would take to a new connection after it went out is
// stopped there (ServerCheck), the exchange failing as a closed connection.
#include "platform/https_connection.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>

#include <openssl/x509_vfy.h>

#include "platform/secure_buffer.h"
#include "platform/winhttp_support.h"

namespace orvo {
namespace {

constexpr DWORD kReadChunk = 64 * 1024;

inline void FreeCertificate(const CERT_CONTEXT* c) { CertFreeCertificateContext(c); }

using Peer = std::pair<std::wstring, INTERNET_PORT>;

// Scheme returns the scheme of url, for the refusal of anything but https.
std::string Scheme(const std::string& url) {
  const std::size_t end = url.find("://");
  return end == std::string::npos ? url : url.substr(0, end);
}

// HeaderBlock joins the request's header lines for WinHTTP: "Name;" becomes
// a header with an empty value, and "Name:" (a header the library would add)
// is left out, WinHTTP adding none of those.
std::wstring HeaderBlock(const std::vector<std::string>& lines) {
  std::string block;
  for (const std::string& line : lines) {
    if (!line.empty() && line.back() == ';' && line.find(':') == std::string::npos) {
      block.append(line, 0, line.size() - 1);
      block += ":\r\n";
    } else if (!line.empty() && line.back() == ':') {
      continue;
    } else {
      block += line + "\r\n";
    }
  }
  std::wstring wide = WideFromUtf8(block);
  WipeString(block);
  return wide;
}

void WipeWide(std::wstring& text) {
  SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
  text.clear();
}

// FailureOf puts a WinHTTP error in the connection's terms.
HttpsFailure FailureOf(DWORD code, bool receiving, bool proxied) {
  // Wine's WinHTTP passes on the socket's own time-out.
  if (code == WSAETIMEDOUT) code = ERROR_WINHTTP_TIMEOUT;
  HttpsFailure f;
  f.code = static_cast<long>(code);
  f.text = WinHttpErrorText(code);
  switch (code) {
    case ERROR_SUCCESS: f.text.clear(); break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL: f.fault = HttpsFault::kBadAddress; break;
    case ERROR_WINHTTP_TIMEOUT:
      // The receive time-out counts from the last byte received: the
      // stalled-transfer limit.
      f.fault = receiving ? HttpsFault::kStalled : HttpsFault::kTimeout;
      break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: f.fault = proxied ? HttpsFault::kResolveProxy : HttpsFault::kResolve; break;
    case ERROR_WINHTTP_CANNOT_CONNECT: f.fault = HttpsFault::kConnect; break;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_RESEND_REQUEST: f.fault = HttpsFault::kClosed; break;
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      f.fault = HttpsFault::kServerCertificate;
      f.verify_result = X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY;
      break;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      f.fault = HttpsFault::kServerCertificate;
      f.verify_result = X509_V_OK;
      break;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      f.fault = HttpsFault::kServerCertificate;
      f.verify_result = X509_V_ERR_CERT_HAS_EXPIRED;
      break;
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      f.fault = HttpsFault::kServerCertificate;
      f.verify_result = X509_V_ERR_CERT_REVOKED;
      break;
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      f.fault = HttpsFault::kServerCertificate;
      f.verify_result = X509_V_ERR_INVALID_PURPOSE;
      break;
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
      f.fault = HttpsFault::kServerCertificate;
      f.verify_result = X509_V_ERR_UNABLE_TO_GET_CRL;
      break;
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
      f.fault = HttpsFault::kServerCertificate;
      f.verify_result = X509_V_ERR_UNSPECIFIED;
      break;
    case ERROR_WINHTTP_SECURE_FAILURE: f.fault = HttpsFault::kTlsRefused; break;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: f.fault = HttpsFault::kSecureChannel; break;
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: f.fault = HttpsFault::kClientCertificate; break;
    default: f.fault = HttpsFault::kOther; break;
  }
  return f;
}

HttpsFailure RefusedByBundle(const BundleCheck& check) {
  HttpsFailure f;
  f.fault = HttpsFault::kServerCertificate;
  f.code = static_cast<long>(ERROR_WINHTTP_SECURE_FAILURE);
  f.verify_result = check.verify_result;
  f.text = CertificateProblemText(check);
  return f;
}

HttpsFailure UnreadableBundle(const std::string& ca_file) {
  HttpsFailure f;
  f.fault = HttpsFault::kTrustFile;
  f.code = static_cast<long>(ERROR_FILE_NOT_FOUND);
  f.text = "Não foi possível ler os certificados confiáveis de " + ca_file;
  return f;
}

HttpsFailure Resent() {
  HttpsFailure f;
  f.fault = HttpsFault::kClosed;
  f.code = static_cast<long>(ERROR_WINHTTP_CONNECTION_ERROR);
  f.text = WinHttpErrorText(ERROR_WINHTTP_CONNECTION_ERROR);
  return f;
}

}  // namespace

class HttpsConnection::Impl {
 public:
  explicit Impl(HttpsOptions options);
  HttpsFailure Exchange(const HttpsRequest& request, HttpsResponse& response);
  HttpsHandshake Handshake(const std::string& url);

 private:
  HINTERNET Connection(const HttpsAddress& address);
  // Send opens and sends one request, its body written after it; null with
  // `failure` set when it did not go out.
  InternetHandlePtr Send(const HttpsRequest& request, const HttpsAddress& address, const std::wstring& headers,
                         HttpsFailure& failure, std::unique_ptr<ServerCheck>& guard);
  // Limits bounds the request's next wait by the stall time-out and what is
  // left of the call's time; false once that is spent.
  bool Limits(HINTERNET request) const;
  HttpsFailure Failed(DWORD code, bool receiving) const;

  // Constant after construction.
  const HttpsOptions options_;
  InternetHandlePtr session_;

  // One connection per peer, and per peer the certificate the extra bundle
  // vouched for.
  std::map<Peer, InternetHandlePtr> connections_;
  std::map<Peer, std::string> pinned_;

  // The call in progress.
  std::chrono::steady_clock::time_point deadline_;
};

HttpsConnection::HttpsConnection(HttpsOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpsConnection::~HttpsConnection() = default;

HttpsFailure HttpsConnection::Exchange(const HttpsRequest& request, HttpsResponse& response) {
  return impl_->Exchange(request, response);
}

HttpsHandshake HttpsConnection::Handshake(const std::string& url) { return impl_->Handshake(url); }

HttpsConnection::Impl::Impl(HttpsOptions options) : options_(std::move(options)) {
  session_ = OpenSession(SessionOptions{options_.proxy, options_.tls12_only});
  if (!session_ || !SetTimeouts(session_.get(), options_.connect_timeout, options_.stall_timeout)) {
    throw std::runtime_error("Falha ao criar o cliente HTTP");
  }
}

HINTERNET HttpsConnection::Impl::Connection(const HttpsAddress& address) {
  InternetHandlePtr& connection = connections_[{address.host, address.port}];
  if (!connection) connection.reset(WinHttpConnect(session_.get(), address.host.c_str(), address.port, 0));
  return connection.get();
}

HttpsFailure HttpsConnection::Impl::Failed(DWORD code, bool receiving) const {
  HttpsFailure f = FailureOf(code, receiving, !options_.proxy.empty());
  if (f.code == ERROR_WINHTTP_TIMEOUT && options_.call_timeout.count() > 0 &&
      std::chrono::steady_clock::now() >= deadline_) {
    f.fault = HttpsFault::kCallTimeout;
  }
  return f;
}

bool HttpsConnection::Impl::Limits(HINTERNET request) const {
  if (options_.call_timeout.count() <= 0) return true;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  SetTimeouts(request, std::min(options_.connect_timeout, left), std::min(options_.stall_timeout, left));
  return true;
}

InternetHandlePtr HttpsConnection::Impl::Send(const HttpsRequest& request, const HttpsAddress& address,
                                              const std::wstring& headers, HttpsFailure& failure,
                                              std::unique_ptr<ServerCheck>& guard) {
  HINTERNET connection = Connection(address);
  if (connection == nullptr) {
    failure = Failed(GetLastError(), false);
    return nullptr;
  }
  const std::wstring method = request.method == "GET" ? L"GET" : L"POST";
  InternetHandlePtr handle(WinHttpOpenRequest(connection, method.c_str(), address.path.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  // The client certificate goes in before the handshake; without one, the
  // server's request for a certificate is answered with none.
  const auto set_client_cert = [&] {
    const CERT_CONTEXT* cert = request.identity.certificate;
    return cert != nullptr
               ? WinHttpSetOption(handle.get(), WINHTTP_OPTION_CLIENT_CERT_CONTEXT, const_cast<CERT_CONTEXT*>(cert),
                                  sizeof(CERT_CONTEXT))
               : WinHttpSetOption(handle.get(), WINHTTP_OPTION_CLIENT_CERT_CONTEXT, WINHTTP_NO_CLIENT_CERT_CONTEXT, 0);
  };
  // No logon on the user's behalf: an authentication round would send the
  // request again.
  DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
  DWORD disabled = WINHTTP_DISABLE_REDIRECTS;
  const std::string& pinned = pinned_[{address.host, address.port}];
  guard = std::make_unique<ServerCheck>(options_.ca_file, address.host);
  if (!pinned.empty()) guard->Pin(pinned);
  if (!handle ||
      (!headers.empty() && !WinHttpAddRequestHeaders(handle.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                                     WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) ||
      !ApplyProxyCredentials(handle.get(), options_.proxy) || !set_client_cert() ||
      !WinHttpSetOption(handle.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon) ||
      !WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled) ||
      !guard->Arm(handle.get(), /*verify=*/!pinned.empty()) || !Limits(handle.get())) {
    failure = Failed(GetLastError(), false);
    return nullptr;
  }
  const DWORD size = static_cast<DWORD>(request.body.size());
  bool sent =
      WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, size, 0) != FALSE;
  std::string_view rest = request.body;
  while (sent && !rest.empty()) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(rest.size(), kReadChunk));
    sent = WinHttpWriteData(handle.get(), rest.data(), piece, &written) != FALSE && written > 0;
    rest.remove_prefix(std::min<std::size_t>(written, rest.size()));
  }
  if (sent) return handle;
  const DWORD code = GetLastError();
  if (guard->closed()) {
    (void)handle.release();  // closed by the check
    if (guard->resent()) {
      failure = Resent();
      return nullptr;
    }
    connections_.erase({address.host, address.port});
    pinned_.erase({address.host, address.port});
    failure = RefusedByBundle(guard->result());
    return nullptr;
  }
  failure = Failed(code, false);
  return nullptr;
}

HttpsFailure HttpsConnection::Impl::Exchange(const HttpsRequest& request, HttpsResponse& response) {
  response = HttpsResponse();
  deadline_ = std::chrono::steady_clock::now() + options_.call_timeout;
  const std::optional<HttpsAddress> address = ParseHttpsAddress(request.url);
  if (!address) {
    HttpsFailure f = FailureOf(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, false, false);
    f.text = "Protocol \"" + Scheme(request.url) + "\" not supported";
    return f;
  }
  if (!options_.ca_file.empty() && !BundleReadable(options_.ca_file)) return UnreadableBundle(options_.ca_file);

  std::wstring headers = HeaderBlock(request.headers);
  HttpsFailure failure;
  std::unique_ptr<ServerCheck> guard;
  InternetHandlePtr handle = Send(request, *address, headers, failure, guard);
  const Peer peer{address->host, address->port};
  if (!handle && !(guard && guard->refused()) && !options_.ca_file.empty() && pinned_[peer].empty() &&
      MayBeUntrustedServer(static_cast<DWORD>(failure.code))) {
    // The system store refused the server before anything was sent; the
    // bundle decides, on a request that carries nothing.
    const ProbedServer probed = ProbeServer(Connection(*address), address->host, address->path, options_.ca_file);
    if (probed.error != ERROR_SUCCESS) {
      failure = Failed(probed.error, false);
    } else if (probed.check.verdict != BundleVerdict::kTrusted) {
      failure = RefusedByBundle(probed.check);
    } else {
      pinned_[peer] = probed.certificate;
      handle = Send(request, *address, headers, failure, guard);
    }
  }
  WipeWide(headers);
  if (!handle) return failure;
  // Sent, after a refusal that the bundle then overruled, perhaps.
  failure = HttpsFailure();

  const auto receive_failure = [&](DWORD code) {
    if (guard->closed()) {
      (void)handle.release();  // closed by the guard
      return Resent();
    }
    return Failed(code, true);
  };
  if (!Limits(handle.get())) return Failed(ERROR_WINHTTP_TIMEOUT, true);
  if (!WinHttpReceiveResponse(handle.get(), nullptr)) return receive_failure(GetLastError());

  response.status = QueryStatus(handle.get());
  response.reason = QueryHeaderText(handle.get(), WINHTTP_QUERY_STATUS_TEXT);
  response.content_type = QueryHeaderText(handle.get(), WINHTTP_QUERY_CONTENT_TYPE);
  const bool to_sink = request.success_sink && response.status >= 200 && response.status < 300;
  HttpsFailure too_large;
  too_large.fault = HttpsFault::kTooLarge;
  too_large.code = static_cast<long>(ERROR_FILE_TOO_LARGE);
  if (!to_sink) {
    unsigned long long announced = 0;
    DWORD length_size = sizeof announced;
    if (WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER64,
                            WINHTTP_HEADER_NAME_BY_INDEX, &announced, &length_size, WINHTTP_NO_HEADER_INDEX) &&
        announced > 0) {
      if (announced > options_.max_answer_bytes) return too_large;
      // Room for the announced length at once, within reason.
      constexpr unsigned long long kMaxReserve = 64ULL * 1024 * 1024;
      response.body.reserve(static_cast<std::size_t>(std::min(announced, kMaxReserve)));
    }
  }
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    // What has arrived, rather than a whole chunk: a read waits for all it
    // asks, and a trickle would keep it past the call's limit.
    DWORD available = 0;
    DWORD read = 0;
    if (!Limits(handle.get())) return Failed(ERROR_WINHTTP_TIMEOUT, true);
    if (!WinHttpQueryDataAvailable(handle.get(), &available)) return receive_failure(GetLastError());
    if (available == 0) return failure;
    if (!WinHttpReadData(handle.get(), chunk.data(), std::min(available, kReadChunk), &read)) {
      return receive_failure(GetLastError());
    }
    if (read == 0) return failure;
    const std::string_view piece(chunk.data(), read);
    if (to_sink) {
      request.success_sink(piece);
    } else {
      if (read > options_.max_answer_bytes - response.body.size()) return too_large;
      response.body.append(piece);
    }
  }
}

HttpsHandshake HttpsConnection::Impl::Handshake(const std::string& url) {
  HttpsHandshake result;
  const std::optional<HttpsAddress> address = ParseHttpsAddress(url);
  if (!address) {
    result.failure = FailureOf(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, false, false);
    return result;
  }
  result.host = address->host_utf8;
  if (!options_.ca_file.empty() && !BundleReadable(options_.ca_file)) {
    result.failure = UnreadableBundle(options_.ca_file);
    return result;
  }
  InternetHandlePtr connection;
  if (SetTimeouts(session_.get(), options_.connect_timeout, options_.connect_timeout)) {
    connection.reset(WinHttpConnect(session_.get(), address->host.c_str(), address->port, 0));
  }
  InternetHandlePtr request;
  if (connection) {
    request.reset(WinHttpOpenRequest(connection.get(), L"HEAD", address->path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  }
  ServerCheck check(options_.ca_file, address->host, /*probe=*/true);
  if (!request || !ApplyProxyCredentials(request.get(), options_.proxy) || !check.Arm(request.get())) {
    throw std::runtime_error("falha ao criar o cliente HTTP");
  }
  const bool sent =
      WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) != FALSE;
  const DWORD code = sent ? ERROR_SUCCESS : GetLastError();
  if (check.closed()) (void)request.release();

  if (code == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED) {
    // The server asked for a client certificate: its own came before that.
    result.client_certificate_requested = true;
    const CERT_CONTEXT* raw = nullptr;
    DWORD size = sizeof raw;
    if (!WinHttpQueryOption(request.get(), WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size)) raw = nullptr;
    const std::unique_ptr<const CERT_CONTEXT, Deleter<FreeCertificate>> server(raw);
    BundleCheck requested{BundleVerdict::kUntrusted, X509_V_ERR_UNSPECIFIED};
    if (server && SystemTrustsServer(server.get(), address->host)) {
      requested = {BundleVerdict::kTrusted, X509_V_OK};
    } else if (server && options_.ca_file.empty()) {
      requested = {BundleVerdict::kUntrusted, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY};
    } else if (server) {
      requested = CheckServerAgainstBundle(server.get(), options_.ca_file, address->host_utf8);
    }
    if (requested.verdict == BundleVerdict::kTrusted) {
      result.client_certificate_required = true;
    } else {
      result.failure = RefusedByBundle(requested);
    }
    return result;
  }
  if (check.checked()) {
    if (check.refused()) result.failure = RefusedByBundle(check.result());
    return result;
  }
  result.failure = FailureOf(code, false, !options_.proxy.empty());
  if (code == ERROR_SUCCESS) result.failure = FailureOf(ERROR_WINHTTP_SECURE_FAILURE, false, false);
  return result;
}

}  // namespace orvo
