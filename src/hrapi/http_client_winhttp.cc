// HttpClient over WinHTTP: one session and one connection handle per client,
// so WinHTTP keeps the connection alive across calls. The system trust store
// verifies the server; when it refuses one and there is an extra PEM bundle,
// a request without credentials shows the bundle the server's certificate,
// and only that certificate is accepted for the calls that follow.
#include <algorithm>
#include <utility>

#include "hrapi/http_client.h"
#include "hrapi/http_client_shared.h"
#include "platform/secure_buffer.h"
#include "platform/winhttp_support.h"

namespace orvo {
namespace {

constexpr DWORD kReadChunk = 64 * 1024;

// Scheme returns the scheme of url, for the refusal of anything but https.
std::string Scheme(const std::string& url) {
  const std::size_t end = url.find("://");
  return end == std::string::npos ? url : url.substr(0, end);
}

// HeaderBlock joins the caller's header lines for WinHTTP, "Name;" becoming
// a header with an empty value.
std::wstring HeaderBlock(const std::vector<std::string_view>& header_lines) {
  std::string block;
  for (std::string_view line : header_lines) {
    if (!line.empty() && line.back() == ';' && line.find(':') == std::string_view::npos) {
      block.append(line.substr(0, line.size() - 1));
      block += ":";
    } else {
      block.append(line);
    }
    block += "\r\n";
  }
  std::wstring wide = WideFromUtf8(block);
  WipeString(block);
  return wide;
}

void WipeWide(std::wstring& text) {
  SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
  text.clear();
}

}  // namespace

class HttpClient::Impl {
 public:
  explicit Impl(HttpOptions options);
  HttpResponse Post(const std::string& url, const std::vector<std::string_view>& header_lines,
                    const std::optional<std::string>& body, const BodySink& success_sink);
  std::uint64_t max_answer_bytes() const { return max_answer_bytes_; }

 private:
  // Connection returns the connection handle for address, opening it when
  // the client has none to that host and port.
  HINTERNET Connection(const std::string& url, const HttpsAddress& address);
  // Failure is the error of the WinHTTP call that failed with `code`;
  // `receiving` tells whether the request had been sent.
  HttpError Failure(const std::string& url, DWORD code, bool receiving) const;

  // Constant after construction.
  const HttpOptions options_;
  const std::uint64_t max_answer_bytes_;
  InternetHandlePtr session_;

  // The connection kept for the last host and port called.
  InternetHandlePtr connection_;
  std::wstring connected_host_;
  INTERNET_PORT connected_port_ = 0;
  // The certificate of that server the extra bundle vouched for.
  std::string pinned_;
};

HttpClient::HttpClient(HttpOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpClient::~HttpClient() = default;

HttpResponse HttpClient::Post(const std::string& url, const std::vector<std::string_view>& header_lines,
                              const std::optional<std::string>& body, const BodySink& success_sink) {
  return impl_->Post(url, header_lines, body, success_sink);
}

std::uint64_t HttpClient::max_answer_bytes() const { return impl_->max_answer_bytes(); }

HttpClient::Impl::Impl(HttpOptions options) : options_(std::move(options)), max_answer_bytes_(AnswerLimit(options_)) {
  session_ = OpenSession(SessionOptions{});
  if (!session_ || !SetTimeouts(session_.get(), options_.connect_timeout,
                                std::chrono::duration_cast<std::chrono::milliseconds>(options_.stall_timeout))) {
    throw HttpError("Falha ao criar o cliente HTTP");
  }
}

HINTERNET HttpClient::Impl::Connection(const std::string& url, const HttpsAddress& address) {
  if (connection_ && connected_host_ == address.host && connected_port_ == address.port) return connection_.get();
  connection_.reset(WinHttpConnect(session_.get(), address.host.c_str(), address.port, 0));
  if (!connection_) throw Failure(url, GetLastError(), false);
  connected_host_ = address.host;
  connected_port_ = address.port;
  pinned_.clear();
  return connection_.get();
}

HttpError HttpClient::Impl::Failure(const std::string& url, DWORD code, bool receiving) const {
  // WinHTTP's receive time-out counts from the last byte received, which is
  // the stalled-transfer limit.
  if (code == ERROR_WINHTTP_TIMEOUT && receiving) return CommunicationError(url, StalledText(options_));
  std::string detail = WinHttpErrorText(code);
  if (IsServerCertificateError(code)) detail = "SSL certificate problem: " + detail;
  return CommunicationError(url, detail);
}

HttpResponse HttpClient::Impl::Post(const std::string& url, const std::vector<std::string_view>& header_lines,
                                    const std::optional<std::string>& body, const BodySink& success_sink) {
  const std::optional<HttpsAddress> address = ParseHttpsAddress(url);
  if (!address) throw CommunicationError(url, "Protocol \"" + Scheme(url) + "\" not supported");
  if (!options_.ca_file.empty() && !BundleReadable(options_.ca_file)) {
    throw CommunicationError(url, UnreadableTrustFileText(options_));
  }
  HINTERNET connection = Connection(url, *address);
  std::wstring headers = HeaderBlock(header_lines);
  const DWORD size = body ? static_cast<DWORD>(body->size()) : 0;
  void* data = body && !body->empty() ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA;

  // Sends the request, with the pinned server certificate if any; returns
  // the request or null with the error code, or raises when the check
  // refused the server.
  const auto send = [&](DWORD& code) {
    InternetHandlePtr request(WinHttpOpenRequest(connection, L"POST", address->path.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                 WINHTTP_FLAG_SECURE));
    ServerCheck check(options_.ca_file, address->host);
    if (!pinned_.empty()) check.Pin(pinned_);
    if (!request ||
        (!headers.empty() && !WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                                       WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) ||
        (!pinned_.empty() && !check.Arm(request.get()))) {
      code = GetLastError();
      return InternetHandlePtr();
    }
    if (WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, 0)) return request;
    code = GetLastError();
    if (check.closed()) {
      (void)request.release();  // closed by the check
      connection_.reset();
      pinned_.clear();
      WipeWide(headers);
      throw CommunicationError(url, CertificateProblemText(check.result()));
    }
    return InternetHandlePtr();
  };

  DWORD code = ERROR_SUCCESS;
  InternetHandlePtr request = send(code);
  if (!request && !options_.ca_file.empty() && pinned_.empty() && MayBeUntrustedServer(code)) {
    // The system store refused the server before anything was sent; the
    // bundle decides, on a request that carries nothing.
    const ProbedServer probed = ProbeServer(connection, address->host, address->path, options_.ca_file);
    if (probed.error != ERROR_SUCCESS) code = probed.error;
    if (probed.error == ERROR_SUCCESS && probed.check.verdict != BundleVerdict::kTrusted) {
      WipeWide(headers);
      throw CommunicationError(url, CertificateProblemText(probed.check));
    }
    if (probed.error == ERROR_SUCCESS) {
      pinned_ = probed.certificate;
      request = send(code);
    }
  }
  WipeWide(headers);
  if (!request) throw Failure(url, code, false);
  if (!WinHttpReceiveResponse(request.get(), nullptr)) throw Failure(url, GetLastError(), true);

  HttpResponse response;
  response.status = QueryStatus(request.get());
  response.reason = QueryHeaderText(request.get(), WINHTTP_QUERY_STATUS_TEXT);
  response.content_type = QueryHeaderText(request.get(), WINHTTP_QUERY_CONTENT_TYPE);
  const bool to_sink = success_sink && response.status >= 200 && response.status < 300;
  if (!to_sink) {
    unsigned long long anunciado = 0;
    DWORD length_size = sizeof anunciado;
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER64,
                            WINHTTP_HEADER_NAME_BY_INDEX, &anunciado, &length_size, WINHTTP_NO_HEADER_INDEX) &&
        anunciado > 0) {
      if (anunciado > max_answer_bytes_) throw AnswerTooLarge(url, max_answer_bytes_);
      // Room for the announced length at once, within reason.
      constexpr unsigned long long kMaxReserve = 64ULL * 1024 * 1024;
      response.body.reserve(static_cast<std::size_t>(std::min(anunciado, kMaxReserve)));
    }
  }
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), chunk.data(), kReadChunk, &read)) throw Failure(url, GetLastError(), true);
    if (read == 0) break;
    const std::string_view piece(chunk.data(), read);
    if (to_sink) {
      success_sink(piece);
    } else {
      if (read > max_answer_bytes_ - response.body.size()) throw AnswerTooLarge(url, max_answer_bytes_);
      response.body.append(piece);
    }
  }
  return response;
}

}  // namespace orvo
