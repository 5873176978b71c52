#include "certificates/capi_certificate.h"

#include "certificates/capi_source.h"
#include "certificates/openssl_util.h"

namespace orvo {

CertContextPtr FindInPersonalStore(X509* certificate) {
  const std::string der = CertificateDer(certificate);
  if (der.empty()) return nullptr;
  CertStorePtr store(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, L"MY"));
  if (!store) return nullptr;
  CertContextPtr wanted(CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                     reinterpret_cast<const BYTE*>(der.data()),
                                                     static_cast<DWORD>(der.size())));
  if (!wanted) return nullptr;
  // The store's own context (not `wanted`) carries the key link; it keeps
  // the store open as long as it lives.
  return CertContextPtr(CertFindCertificateInStore(store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                   CERT_FIND_EXISTING, wanted.get(), nullptr));
}

}  // namespace orvo
