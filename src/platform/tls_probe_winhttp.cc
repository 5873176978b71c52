// ProbeTls over WinHTTP: a HEAD request whose send is stopped once the TLS
// handshake is done and the server's certificate has been checked (system
// store, then the extra bundle), so nothing reaches the server but the
// handshake. A server that asks for a client certificate makes WinHTTP stop
// earlier, with the certificate already received.
#include "platform/tls_probe.h"

#include <openssl/x509_vfy.h>

#include "platform/tls_probe_shared.h"
#include "platform/winhttp_support.h"

namespace orvo {
namespace {

inline void FreeCertificate(const CERT_CONTEXT* c) { CertFreeCertificateContext(c); }

// Blotted replaces the credentials of the proxy address in text.
std::string Blotted(std::string text, const std::string& proxy) {
  const std::string secret = UserInfo(proxy);
  if (secret.empty()) return text;
  // Continuing three characters on, past the asterisks, keeps a replacement from being matched
  // again.
  for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

// CheckRequested verifies the server of a request stopped for want of a
// client certificate.
BundleCheck CheckRequested(HINTERNET request, const TlsProbeOptions& options, const HttpsAddress& address) {
  const CERT_CONTEXT* raw = nullptr;
  DWORD size = sizeof raw;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size)) raw = nullptr;
  // The query hands over a certificate context that the caller must free; a failed query leaves
  // null, and the owner then does nothing.
  const std::unique_ptr<const CERT_CONTEXT, Deleter<FreeCertificate>> server(raw);
  // A server whose certificate cannot be obtained counts as untrusted, never as unchecked.
  if (!server) return {BundleVerdict::kUntrusted, X509_V_ERR_UNSPECIFIED};
  if (SystemTrustsServer(server.get(), address.host)) return {BundleVerdict::kTrusted, X509_V_OK};
  // SystemTrustsServer answers just yes or no, so without a bundle to give a more exact result the
  // refusal is reported as an unknown authority.
  if (options.ca_file.empty()) return {BundleVerdict::kUntrusted, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY};
  return CheckServerAgainstBundle(server.get(), options.ca_file, address.host_utf8);
}

}  // namespace

TlsProbeResult ProbeTls(const std::string& url, const TlsProbeOptions& options) {
  TlsProbeResult result;
  const std::optional<HttpsAddress> address = ParseHttpsAddress(url);
  if (!address) {
    result.detail = "endereço inválido: " + UrlWithoutCredentials(url);
    return result;
  }
  // Tested before connecting, so a bad file gets its own outcome instead of looking like a refused
  // server.
  if (!options.ca_file.empty() && !BundleReadable(options.ca_file)) {
    result.outcome = TlsProbeOutcome::kBadTrustFile;
    result.detail = "os certificados confiáveis de " + options.ca_file + " não puderam ser lidos";
    return result;
  }
  const std::string where = address->host_utf8;
  // Session, connection and request are declared in this order so that they are closed in reverse,
  // children before parents. A failed step leaves the later handles null, and the single test
  // further down covers them all.
  const InternetHandlePtr session = OpenSession(SessionOptions{options.proxy, options.tls12_only});
  InternetHandlePtr connection;
  if (session && SetTimeouts(session.get(), options.timeout, options.timeout)) {
    connection.reset(WinHttpConnect(session.get(), address->host.c_str(), address->port, 0));
  }
  InternetHandlePtr request;
  if (connection) {
    request.reset(WinHttpOpenRequest(connection.get(), L"HEAD", address->path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  }
  // Checks the server from a callback during the send. As a probe it closes the request afterwards
  // whatever the verdict, which is what stops the HEAD request.
  ServerCheck check(options.ca_file, address->host, /*probe=*/true);
  // Credentials and callback must both be in place before the send; the short circuit keeps either
  // from being applied to a null request.
  if (!request || !ApplyProxyCredentials(request.get(), options.proxy) || !check.Arm(request.get())) {
    result.detail = "falha ao criar o cliente HTTP";
    return result;
  }
  const bool sent = WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                                       0, 0) != FALSE;
  // Read at once, because later system calls may overwrite the thread's last error.
  const DWORD code = sent ? ERROR_SUCCESS : GetLastError();
  // The callback has already closed this handle, so ownership is dropped to avoid closing it a
  // second time.
  if (check.closed()) (void)request.release();

  // WinHTTP stops here before the point where ServerCheck runs, so the certificate is fetched from
  // the still open request and checked separately.
  if (code == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED) {
    result.client_certificate_requested = true;
    const BundleCheck requested = CheckRequested(request.get(), options, *address);
    if (requested.verdict == BundleVerdict::kTrusted) {
      result.outcome = TlsProbeOutcome::kVerified;
      result.detail = "o servidor exige certificado de cliente (não enviado nesta verificação)";
    } else {
      result.outcome = TlsProbeOutcome::kUntrusted;
      result.detail = UntrustedText(requested.verify_result);
    }
    return result;
  }
  // The verdict comes before the send's error code: closing the handle in the callback can make
  // the send fail even for a server that passed.
  if (check.checked()) {
    if (!check.refused()) {
      result.outcome = TlsProbeOutcome::kVerified;
      return result;
    }
    result.outcome = TlsProbeOutcome::kUntrusted;
    result.detail = UntrustedText(check.result().verify_result);
    return result;
  }
  // Reached when the server's certificate was not checked, so the error code alone has to explain
  // what happened.
  switch (code) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      result.outcome = TlsProbeOutcome::kUnreachable;
      // With a proxy set, it is the proxy's name that this machine resolves; the proxy looks up
      // the server.
      result.detail = options.proxy.empty() ? "o nome " + where + " não foi resolvido"
                                            : std::string("o nome do proxy não foi resolvido");
      break;
    case ERROR_WINHTTP_CANNOT_CONNECT:
      result.outcome = TlsProbeOutcome::kUnreachable;
      result.detail = "conexão recusada ou sem rota até " + where;
      break;
    case ERROR_WINHTTP_TIMEOUT:
      result.outcome = TlsProbeOutcome::kUnreachable;
      result.detail = "sem resposta de " + where + " em " + std::to_string(options.timeout.count()) + " ms";
      break;
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      result.outcome = TlsProbeOutcome::kUntrusted;
      // X509_V_OK is how UntrustedText is asked for the text about a wrong name; the cases below
      // likewise turn WinHTTP codes into OpenSSL ones to share its wording.
      result.detail = UntrustedText(X509_V_OK);
      break;
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      result.outcome = TlsProbeOutcome::kUntrusted;
      result.detail = UntrustedText(X509_V_ERR_CERT_HAS_EXPIRED);
      break;
    case ERROR_WINHTTP_SECURE_INVALID_CA:
      result.outcome = TlsProbeOutcome::kUntrusted;
      result.detail = UntrustedText(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
      break;
    default:
      result.outcome = IsServerCertificateError(code) ? TlsProbeOutcome::kUntrusted : TlsProbeOutcome::kTlsFailed;
      result.detail = IsServerCertificateError(code) ? "o certificado do servidor foi recusado: " + WinHttpErrorText(code)
                                                      : "falha na conexão segura: " + WinHttpErrorText(code);
      break;
  }
  result.detail = Blotted(std::move(result.detail), options.proxy);
  return result;
}

}  // namespace orvo
