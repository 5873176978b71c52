// The eSocial transport's client certificate as WinHTTP's connection takes
// it: the user's personal store context of the certificate DocSSL picked,
// whose key the system reaches itself.
#include "certificates/capi_certificate.h"
#include "security/doc_ssl.h"
#include "webservices/doc_http_transport.h"

namespace orvo {

TransportIdentity IdentityForTransport(DocSSL& ssl) {
  TransportIdentity out;
  CertContextPtr context = FindInPersonalStore(ssl.CertificadoX509());
  if (!context) {
    out.missing_code = static_cast<long>(CRYPT_E_NOT_FOUND);
    return out;
  }
  out.identity.certificate = context.get();
  out.keep = std::shared_ptr<const void>(
      context.release(), [](const void* c) { CertFreeCertificateContext(static_cast<const CERT_CONTEXT*>(c)); });
  return out;
}

}  // namespace orvo
