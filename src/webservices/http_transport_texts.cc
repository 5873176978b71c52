#include "webservices/http_transport_texts.h"

#include <openssl/x509_vfy.h>

namespace orvo {

std::string QuotedAction(const std::string& action) {
  std::string quoted = "\"";
  for (char c : action) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

const char* ServerCertificateText(long verify_result) {
  switch (verify_result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return http_texts::kRaizNaoConfiavel;
    default:
      return http_texts::kCertificadoServidor;
  }
}

}  // namespace orvo
