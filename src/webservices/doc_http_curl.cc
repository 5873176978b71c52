// The eSocial transport's client certificate as libcurl's connection takes
// it: the certificate and key DocSSL holds, whatever their source (a PKCS#12
// file, a token, the browser's database).
#include "security/doc_ssl.h"
#include "webservices/doc_http_transport.h"

namespace orvo {

TransportIdentity IdentityForTransport(DocSSL& ssl) {
  TransportIdentity out;
  out.identity.certificate = ssl.CertificadoX509();
  out.identity.key = ssl.ChavePrivada();
  return out;
}

}  // namespace orvo
