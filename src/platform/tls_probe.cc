// The TLS probe over the program's HTTPS connection (its handshake without a
// request), and the set-up check made from its result.
#include "platform/tls_probe.h"

#include <string>
#include <string_view>

#include <openssl/x509.h>

#include "platform/https_connection.h"

namespace orvo {
namespace {

// UntrustedText describes a refused server certificate by OpenSSL's
// verification result (X509_V_OK: the certificate is not for the name).
std::string UntrustedText(long verify_result) {
  switch (verify_result) {
    case X509_V_OK: return "o certificado do servidor não é para este nome";
    // These five codes all mean that no path to a known authority could be built, so they share
    // one text.
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN: return "o certificado do servidor é de uma autoridade não confiável";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "o certificado do servidor está vencido";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "o certificado do servidor ainda não é válido";
    default:
      return std::string("o certificado do servidor foi recusado: ") + X509_verify_cert_error_string(verify_result);
  }
}

}  // namespace

// Runs one handshake and turns its fault into an outcome and a text for the user. The outcome
// starts as kTlsFailed, so a path that sets only the detail, such as a client that cannot be
// created, still reports a failure.
TlsProbeResult ProbeTls(const std::string& url, const TlsProbeOptions& options) {
  TlsProbeResult result;
  HttpsOptions connection_options;
  connection_options.ca_file = options.ca_file;
  connection_options.proxy = options.proxy;
  connection_options.tls12_only = options.tls12_only;
  connection_options.connect_timeout = options.timeout;
  HttpsHandshake handshake;
  try {
    HttpsConnection connection(connection_options);
    handshake = connection.Handshake(url);
  } catch (const std::runtime_error&) {
    result.detail = "falha ao criar o cliente HTTP";
    return result;
  }
  // Copied before the switch, so that it is kept for a failed handshake too.
  result.client_certificate_requested = handshake.client_certificate_requested;
  const HttpsFailure& f = handshake.failure;
  const std::string& where = handshake.host;
  switch (f.fault) {
    case HttpsFault::kNone:
      result.outcome = TlsProbeOutcome::kVerified;
      // A demand for a client certificate leaves the outcome at kVerified, since the server itself
      // was verified; the detail only adds a note. "Required" is tested first because it says more
      // than "requested".
      if (handshake.client_certificate_required) {
        result.detail = "o servidor exige certificado de cliente (não enviado nesta verificação)";
      } else if (handshake.client_certificate_requested) {
        result.detail = "o servidor pede certificado de cliente (não enviado nesta verificação)";
      }
      break;
    // The outcome stays kTlsFailed. The address is shown without its user information, because the
    // detail must not carry a credential.
    case HttpsFault::kBadAddress: result.detail = "endereço inválido: " + UrlWithoutCredentials(url); break;
    case HttpsFault::kResolve:
      result.outcome = TlsProbeOutcome::kUnreachable;
      result.detail = "o nome " + where + " não foi resolvido";
      break;
    case HttpsFault::kResolveProxy:
      result.outcome = TlsProbeOutcome::kUnreachable;
      result.detail = "o nome do proxy não foi resolvido";
      break;
    case HttpsFault::kConnect:
      result.outcome = TlsProbeOutcome::kUnreachable;
      result.detail = "conexão recusada ou sem rota até " + where;
      break;
    // The three time limits share one text, which names the configured time: with the default it
    // ends in "em 5000 ms".
    case HttpsFault::kTimeout:
    case HttpsFault::kStalled:
    case HttpsFault::kCallTimeout:
      result.outcome = TlsProbeOutcome::kUnreachable;
      result.detail = "sem resposta de " + where + " em " + std::to_string(options.timeout.count()) + " ms";
      break;
    case HttpsFault::kServerCertificate:
    case HttpsFault::kTlsRefused:
      result.outcome = TlsProbeOutcome::kUntrusted;
      // Without a verification result there is no OpenSSL reason to translate, so the connection's
      // own text is used.
      result.detail =
          f.verify_result ? UntrustedText(*f.verify_result) : "o certificado do servidor foi recusado: " + f.text;
      break;
    case HttpsFault::kTrustFile:
      result.outcome = TlsProbeOutcome::kBadTrustFile;
      result.detail = "os certificados confiáveis de " + options.ca_file + " não puderam ser lidos";
      break;
    default:
      result.outcome = TlsProbeOutcome::kTlsFailed;
      result.detail = "falha na conexão segura: " + f.text;
      break;
  }
  return result;
}

std::string UrlWithoutCredentials(const std::string& url) {
  const std::string info = UrlUserInfo(url);
  if (info.empty()) return url;
  std::string out = url;
  out.erase(out.find(info), info.size() + 1);
  return out;
}

// Begins as a passed check whose detail is the address, and turns it into a failure with a remedy
// for anything but kVerified. Both results therefore start with the same cleaned address.
CheckResult ReachabilityCheck(std::string subject, const std::string& url, const TlsProbeOptions& options,
                              const std::string& trust_setting) {
  const TlsProbeResult probe = ProbeTls(url, options);
  CheckResult r{std::move(subject), CheckStatus::kOk, UrlWithoutCredentials(url), {}};
  if (probe.outcome == TlsProbeOutcome::kVerified) {
    r.detail += ": alcançável, TLS verificado";
    // A verified probe has a detail only when the server asks for a client certificate; the note
    // follows the success text and does not change the status.
    if (!probe.detail.empty()) r.detail += "; " + probe.detail;
    return r;
  }
  r.status = CheckStatus::kFailure;
  r.detail += ": " + probe.detail;
  switch (probe.outcome) {
    case TlsProbeOutcome::kUnreachable: r.remedy = "confira o endereço, a rede, o firewall e o proxy"; break;
    case TlsProbeOutcome::kUntrusted:
      r.remedy = "instale no sistema a autoridade que emitiu o certificado do servidor, ou aponte " + trust_setting +
                 " para um arquivo PEM com ela";
      break;
    case TlsProbeOutcome::kBadTrustFile:
      r.remedy = "corrija " + trust_setting + ": deve ser um arquivo PEM com certificados";
      break;
    // kTlsFailed ends here. It also covers a malformed address, so the advice names the address as
    // well as the proxy.
    default: r.remedy = "confira se o endereço é de um servidor HTTPS e se o proxy permite a conexão"; break;
  }
  return r;
}

}  // namespace orvo
