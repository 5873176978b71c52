/*
 * Sends requests over WinHTTP, keeping one session and a connection handle per host and port.
 * Enviar finds the client certificate, checks address and bundle, builds the headers and calls
 * Exchange, which uses Send and then reads the answer. If the system store refuses a server and an
 * extra bundle is configured, Exchange probes the server and lets the bundle judge it. An accepted
 * certificate is kept in pinned_, and Send checks that peer against it from then on. The inner
 * steps report Windows error codes, which Enviar turns into a text and an exception.
 */
#include "webservices/doc_http_winhttp.h"


#include "platform/secure_buffer.h"
#include "security/capi_certificate.h"
#include "security/doc_ssl.h"
#include "util/engine_exception.h"
#include "webservices/http_transport_texts.h"

namespace orvo {
namespace {

using namespace http_texts;

constexpr DWORD kReadChunk = 64 * 1024;

std::string Describe(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return kTimeOut;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return kNomeNaoResolvido;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return kConexaoFalhou;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return kConexaoEncerrada;
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      return kRaizNaoConfiavel;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_FAILURE:
      return kCanalSeguro;
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
    // Enviar sets this code itself when the configured certificate is not found in the personal
    // store.
    case static_cast<DWORD>(CRYPT_E_NOT_FOUND):
      return kChavePrivada;
    default:
      return IsServerCertificateError(code) ? kCertificadoServidor : WinHttpErrorText(code);
  }
}

}  // namespace

std::unique_ptr<DocSSLHttpClass> CreateHttpTransport(DocSSL& ssl, const HttpTransportOptions& options) {
  return std::make_unique<DocHttpWinHttp>(ssl, options);
}

DocHttpWinHttp::DocHttpWinHttp(DocSSL& ssl, HttpTransportOptions options) : ssl_(ssl), options_(std::move(options)) {
  session_ = OpenSession(SessionOptions{options_.proxy, /*tls12_only=*/true});
  if (!session_ || !SetTimeouts(session_.get(), options_.timeout, options_.timeout)) {
    throw EngineException("Falha ao criar o cliente HTTP");
  }
}

DocHttpWinHttp::~DocHttpWinHttp() = default;

HINTERNET DocHttpWinHttp::Connection(const HttpsAddress& address) {
  // Indexing creates an empty entry for a new peer, and the reference fills it in place. If
  // WinHttpConnect fails the entry stays empty, so the next call tries again.
  InternetHandlePtr& connection = connections_[{address.host, address.port}];
  if (!connection) connection.reset(WinHttpConnect(session_.get(), address.host.c_str(), address.port, 0));
  return connection.get();
}

// Returns the request once it is sent, or null with the reason in code. Success leaves code
// untouched, so after a retry it may still hold the first failure; callers must test the handle.
InternetHandlePtr DocHttpWinHttp::Send(const std::string& conteudo_xml, const HttpsAddress& address,
                                       const std::wstring& headers, const CERT_CONTEXT* client_cert, DWORD& code) {
  HINTERNET connection = Connection(address);
  if (connection == nullptr) {
    code = GetLastError();
    return nullptr;
  }
  InternetHandlePtr request(WinHttpOpenRequest(connection, conteudo_xml.empty() ? L"GET" : L"POST",
                                               address.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                               WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  // The client certificate goes in before the handshake; without one, the
  // server's request for a certificate is answered with none.
  const auto set_client_cert = [&] {
    return client_cert != nullptr
               ? WinHttpSetOption(request.get(), WINHTTP_OPTION_CLIENT_CERT_CONTEXT,
                                  const_cast<CERT_CONTEXT*>(client_cert), sizeof(CERT_CONTEXT))
               : WinHttpSetOption(request.get(), WINHTTP_OPTION_CLIENT_CERT_CONTEXT, WINHTTP_NO_CLIENT_CERT_CONTEXT, 0);
  };
  // An empty string means that no certificate is pinned for this peer; the check is then not armed
  // and the system store decides.
  const std::string& pinned = pinned_[{address.host, address.port}];
  ServerCheck check(options_.ca_file, address.host);
  if (!pinned.empty()) check.Pin(pinned);
  // The chain stops at the first failure, so a null request is never used and no later step
  // overwrites the last-error value.
  if (!request ||
      !WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE) ||
      !ApplyProxyCredentials(request.get(), options_.proxy) || !set_client_cert() ||
      (!pinned.empty() && !check.Arm(request.get()))) {
    code = GetLastError();
    return nullptr;
  }
  void* data = conteudo_xml.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(conteudo_xml.data());
  const DWORD size = static_cast<DWORD>(conteudo_xml.size());
  // The body's size is given both as the data length and as the total length, so this call sends
  // it whole and no separate write follows.
  if (WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, data, size, size, 0)) return request;
  code = GetLastError();
  if (check.closed()) {
    (void)request.release();  // closed by the check
    // Connection and pin are both forgotten, so a later call opens a new connection and can have
    // the server judged by the bundle again.
    connections_.erase({address.host, address.port});
    pinned_.erase({address.host, address.port});
    // Keeps Exchange from probing within this same call and makes Enviar describe bundle_check_
    // instead of the general code.
    refused_by_bundle_ = true;
    bundle_check_ = check.result();
    code = ERROR_WINHTTP_SECURE_FAILURE;
  }
  return nullptr;
}

DWORD DocHttpWinHttp::Exchange(const std::string& conteudo_xml, const HttpsAddress& address,
                               const std::wstring& headers, const CERT_CONTEXT* client_cert) {
  DWORD code = ERROR_SUCCESS;
  InternetHandlePtr request = Send(conteudo_xml, address, headers, client_cert, code);
  const auto peer = std::make_pair(address.host, address.port);
  // A probe is made only for a peer without a pin, and not after the bundle has already refused
  // the server in this call.
  if (!request && !refused_by_bundle_ && !options_.ca_file.empty() && pinned_[peer].empty() &&
      MayBeUntrustedServer(code)) {
    // The system store refused the server before anything was sent; the
    // bundle decides, on a request that carries nothing.
    const ProbedServer probed = ProbeServer(Connection(address), address.host, address.path, options_.ca_file);
    if (probed.error != ERROR_SUCCESS) return probed.error;
    if (probed.check.verdict != BundleVerdict::kTrusted) {
      refused_by_bundle_ = true;
      bundle_check_ = probed.check;
      return ERROR_WINHTTP_SECURE_FAILURE;
    }
    // Must be stored before the second Send, which reads the pin to arm its check.
    pinned_[peer] = probed.certificate;
    request = Send(conteudo_xml, address, headers, client_cert, code);
  }
  if (!request) return code;
  if (!WinHttpReceiveResponse(request.get(), nullptr)) return GetLastError();
  // Recorded before the body is read, so the status is known even if reading breaks off.
  http_result_code_ = QueryStatus(request.get());
  std::string chunk(kReadChunk, '\0');
  for (;;) {
    DWORD read = 0;
    // A failure here leaves the part already received in body_, and Enviar passes it on to the
    // error text.
    if (!WinHttpReadData(request.get(), chunk.data(), kReadChunk, &read)) return GetLastError();
    // WinHTTP signals the end of the body by a successful read of zero bytes. A body of 150,000
    // bytes therefore takes at least three reads of up to 65,536 bytes and then this one.
    if (read == 0) return ERROR_SUCCESS;
    body_.append(chunk.data(), read);
  }
}

std::string DocHttpWinHttp::Enviar(const std::string& conteudo_xml, const std::string& url, bool validate_return_code,
                                   const std::string& authorization_header, const std::string& mime_type,
                                   const std::string& soap_action) {
  http_result_code_ = 0;
  internal_error_code_ = 0;
  last_error_desc_.clear();
  body_.clear();
  refused_by_bundle_ = false;
  CertContextPtr client_cert;
  DWORD code = ERROR_SUCCESS;
  if (options_.use_certificate) {
    // The local owner keeps the certificate context alive until Exchange returns; Send only
    // borrows the pointer.
    client_cert = FindInPersonalStore(ssl_.CertificadoX509());
    if (!client_cert) code = static_cast<DWORD>(CRYPT_E_NOT_FOUND);
  }
  const std::optional<HttpsAddress> address = ParseHttpsAddress(url);
  // The first failure stays in code and makes the later steps be skipped, so everything reaches
  // the single error path below.
  if (code == ERROR_SUCCESS && !address) code = ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
  // Checked before sending, so that an unreadable bundle is reported with its path and not as an
  // untrusted server.
  if (code == ERROR_SUCCESS && !options_.ca_file.empty() && !BundleReadable(options_.ca_file)) {
    code = ERROR_FILE_NOT_FOUND;
  }
  if (code == ERROR_SUCCESS) {
    std::string block = "Content-Type: " + (mime_type.empty() ? std::string("application/soap+xml") : mime_type) +
                        "; charset=utf-8\r\nAccept-Charset: utf-8\r\n";
    if (!soap_action.empty()) block += "SOAPAction: " + QuotedAction(soap_action) + "\r\n";
    if (!authorization_header.empty()) block += "Authorization: " + authorization_header + "\r\n";
    std::wstring headers = WideFromUtf8(block);
    // The block may contain the authorization header, so it is wiped as soon as the wide copy
    // exists; that copy is wiped after the exchange.
    WipeString(block);
    // The address can be dereferenced because a failed parse has already set code.
    code = Exchange(conteudo_xml, *address, headers, client_cert.get());
    SecureZeroMemory(headers.data(), headers.size() * sizeof(wchar_t));
  }

  internal_error_code_ = static_cast<int>(code);
  if (code != ERROR_SUCCESS) {
    std::string text;
    // Tested first, because code then holds only the general secure failure, while bundle_check_
    // has the verification result.
    if (refused_by_bundle_) {
      text = ServerCertificateText(bundle_check_.verify_result);
    } else if (code == ERROR_FILE_NOT_FOUND) {
      text = "Não foi possível ler os certificados confiáveis de " + options_.ca_file;
    } else {
      text = Describe(code);
    }
    last_error_desc_ = "Erro: " + std::to_string(internal_error_code_) + " - " + text;
  }
  if (code != ERROR_SUCCESS || (validate_return_code && !StatusAceito(http_result_code_))) {
    throw EngineException(FalhaTransporte(internal_error_code_, http_result_code_, url, last_error_desc_, body_));
  }
  return body_;
}

}  // namespace orvo
