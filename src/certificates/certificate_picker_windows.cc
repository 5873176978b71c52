// The certificate picker of the Windows build: the system's certificate
// selection dialog over an in-memory store of the listed certificates.
#include "certificates/certificate_picker.h"

#include "certificates/capi_source.h"  // windows.h before cryptuiapi.h

#include <prsht.h>  // cryptuiapi.h needs it, which WIN32_LEAN_AND_MEAN leaves out
#include <cryptuiapi.h>

namespace orvo {

std::string PickCertificate(const std::vector<StoreEntry>& entries) {
  CertStorePtr store = MemoryStoreOf(entries);
  // Hidden: issued by, intended use and location; shown: issued to,
  // friendly name and expiration.
  constexpr DWORD kHiddenColumns =
      CRYPTUI_SELECT_ISSUEDBY_COLUMN | CRYPTUI_SELECT_INTENDEDUSE_COLUMN | CRYPTUI_SELECT_LOCATION_COLUMN;
  CertContextPtr chosen(CryptUIDlgSelectCertificateFromStore(store.get(), nullptr, L"Selecione um Certificado",
                                                             L"Selecione o Certificado que deseja utilizar:",
                                                             kHiddenColumns, 0, nullptr));
  if (!chosen) return {};
  return NumeroSerieDe(chosen.get());
}

}  // namespace orvo
