// The library-neutral side of the TLS probe: the set-up check made from its
// result and the texts both back-ends use.
#include "platform/tls_probe.h"

#include <string>
#include <string_view>

#include <openssl/x509.h>

#include "platform/tls_probe_shared.h"

namespace orvo {

std::string UntrustedText(long verify_result) {
  switch (verify_result) {
    // The chain itself passed here, so what is left to refuse is the name.
    case X509_V_OK:
      return "o certificado do servidor não é para este nome";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      return "o certificado do servidor é de uma autoridade não confiável";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "o certificado do servidor está vencido";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "o certificado do servidor ainda não é válido";
    default:
      return std::string("o certificado do servidor foi recusado: ") +
             X509_verify_cert_error_string(verify_result);
  }
}


std::string UserInfo(std::string_view address) {
  const std::size_t scheme = address.find("://");
  if (scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
  // Cutting the path first keeps an '@' in it from being taken for the end of the credentials;
  // with no slash, find gives npos and the whole text stays.
  address = address.substr(0, address.find('/'));
  // The last '@' is the separator, so a password that contains one is still returned whole.
  const std::size_t at = address.rfind('@');
  return at == std::string_view::npos ? std::string() : std::string(address.substr(0, at));
}

std::string UrlWithoutCredentials(const std::string& url) {
  const std::string info = UserInfo(url);
  if (info.empty()) return url;
  std::string out = url;
  out.erase(out.find(info), info.size() + 1);
  return out;
}

CheckResult ReachabilityCheck(std::string subject, const std::string& url, const TlsProbeOptions& options,
                              const std::string& trust_setting) {
  // The probe gets the full url, while the text shown to the user is built from the one without
  // credentials.
  const TlsProbeResult probe = ProbeTls(url, options);
  CheckResult r{std::move(subject), CheckStatus::kOk, UrlWithoutCredentials(url), {}};
  if (probe.outcome == TlsProbeOutcome::kVerified) {
    r.detail += ": alcançável, TLS verificado";
    // A verified probe can still carry a note, such as the server wanting a client certificate.
    if (!probe.detail.empty()) r.detail += "; " + probe.detail;
    return r;
  }
  r.status = CheckStatus::kFailure;
  r.detail += ": " + probe.detail;
  switch (probe.outcome) {
    case TlsProbeOutcome::kUnreachable:
      r.remedy = "confira o endereço, a rede, o firewall e o proxy";
      break;
    case TlsProbeOutcome::kUntrusted:
      r.remedy = "instale no sistema a autoridade que emitiu o certificado do servidor, ou aponte " + trust_setting +
                 " para um arquivo PEM com ela";
      break;
    case TlsProbeOutcome::kBadTrustFile:
      r.remedy = "corrija " + trust_setting + ": deve ser um arquivo PEM com certificados";
      break;
    // Covers kTlsFailed, which is also the outcome of an address that could not be parsed, since
    // ProbeTls leaves the default in place there; kVerified has already returned.
    default:
      r.remedy = "confira se o endereço é de um servidor HTTPS e se o proxy permite a conexão";
      break;
  }
  return r;
}

}  // namespace orvo
