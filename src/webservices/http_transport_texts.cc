#include "webservices/http_transport_texts.h"

#include <openssl/x509_vfy.h>

namespace orvo {

std::string QuotedAction(const std::string& action) {
  // The action a"b becomes "a""b", and an empty action becomes a bare pair of quotes.
  std::string quoted = "\"";
  for (char c : action) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

bool StatusAceito(int http_result_code) {
  return http_result_code == 200 || http_result_code == 201 || http_result_code == 202;
}

std::string FalhaTransporte(int internal_error_code, int http_result_code, const std::string& url,
                            const std::string& last_error_desc, const std::string& body) {
  return "Erro Interno: " + std::to_string(internal_error_code) + "\r\nErro HTTP: " + std::to_string(http_result_code) +
         "\r\nURL: " + url + "\r\n" + last_error_desc + "\r\n" + body;
}

const char* ServerCertificateText(long verify_result) {
  switch (verify_result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED: return http_texts::kRaizNaoConfiavel;
    default: return http_texts::kCertificadoServidor;
  }
}

}  // namespace orvo
