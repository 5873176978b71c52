/*
 * Imports a PKCS#12 into a temporary store, copies its certificates to the current user's MY store
 * and takes them out again at destruction. The contexts returned by the copy are kept in added_,
 * and the destructor works from that list alone. Import failures are reported as test
 * expectations, not exceptions, so the object still exists afterwards and its added() count tells
 * how much arrived.
 */
#include "support/personal_store_import.h"

#include <gtest/gtest.h>

#include "platform/windows_api.h"

namespace orvo::testing {

PersonalStoreImport::PersonalStoreImport(const std::string& pfx, const std::string& password,
                                         const std::string& friendly_name) {
  const std::wstring wide_password = windows::Widen(password);
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfx.size()), reinterpret_cast<BYTE*>(const_cast<char*>(pfx.data()))};
  // The private keys land in the user's key containers and outlast this temporary store, which is
  // why the destructor has to delete them separately.
  CertStorePtr imported(PFXImportCertStore(&blob, wide_password.c_str(), CRYPT_USER_KEYSET));
  EXPECT_TRUE(imported) << "PFXImportCertStore " << std::hex << GetLastError();
  my_.reset(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"MY"));
  EXPECT_TRUE(my_);
  if (!imported || !my_) return;
  const CERT_CONTEXT* c = nullptr;
  // The enumeration frees the context passed back to it, so c must not be freed in the loop.
  while ((c = CertEnumCertificatesInStore(imported.get(), c)) != nullptr) {
    const CERT_CONTEXT* added = nullptr;
    EXPECT_TRUE(CertAddCertificateContextToStore(my_.get(), c, CERT_STORE_ADD_REPLACE_EXISTING, &added));
    if (added == nullptr) continue;
    if (!friendly_name.empty()) {
      std::wstring name = windows::Widen(friendly_name);
      // The property holds the name with its terminator, hence the + 1: a name of 4 characters
      // takes (4 + 1) * 2 = 10 bytes.
      CRYPT_DATA_BLOB name_blob{static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)),
                                reinterpret_cast<BYTE*>(name.data())};
      EXPECT_TRUE(CertSetCertificateContextProperty(added, CERT_FRIENDLY_NAME_PROP_ID, 0, &name_blob));
    }
    added_.emplace_back(added);
  }
  // Wine keeps a system store's changes until commit or close; Windows
  // writes them at once.
  EXPECT_TRUE(CertControlStore(my_.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr));
}

PersonalStoreImport::~PersonalStoreImport() {
  for (CertContextPtr& c : added_) {
    // The key container goes first; CertDeleteCertificateFromStore frees the
    // context it is given.
    DWORD size = 0;
    // The first call asks for the size alone; it fails for a certificate with no key container
    // recorded, and then there is none to delete.
    if (CertGetCertificateContextProperty(c.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
      std::vector<BYTE> bytes(size);
      CertGetCertificateContextProperty(c.get(), CERT_KEY_PROV_INFO_PROP_ID, bytes.data(), &size);
      // The names in info point into bytes, so the buffer must live until the container is
      // deleted.
      const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(bytes.data());
      HCRYPTPROV unused = 0;
      // With CRYPT_DELETEKEYSET the call yields no usable handle, so there is nothing to release.
      // The machine flag is carried over so that the container is looked for where it was made.
      CryptAcquireContextW(&unused, info->pwszContainerName, info->pwszProvName, info->dwProvType,
                           CRYPT_DELETEKEYSET | (info->dwFlags & CRYPT_MACHINE_KEYSET));
    }
    CertDeleteCertificateFromStore(c.release());
  }
  if (my_) CertControlStore(my_.get(), 0, CERT_STORE_CTRL_COMMIT, nullptr);
}

}  // namespace orvo::testing
