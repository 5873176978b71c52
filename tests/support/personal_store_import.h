// Windows only. A PKCS#12 imported into the current user's personal store
// ("MY") for a test's life: certificate and key are added, and removed
// again (key container first) when the object dies.
#pragma once

#include <string>
#include <vector>

#include "certificates/capi_certificate.h"
#include "certificates/capi_source.h"

namespace orvo::testing {

class PersonalStoreImport {
 public:
  // Imports pfx (protected by password); a non-empty friendly_name is set on
  // each added certificate, as Windows would take it from the file (Wine
  // drops it).
  PersonalStoreImport(const std::string& pfx, const std::string& password, const std::string& friendly_name = "");
  ~PersonalStoreImport();
  PersonalStoreImport(const PersonalStoreImport&) = delete;
  PersonalStoreImport& operator=(const PersonalStoreImport&) = delete;

  std::size_t added() const { return added_.size(); }

 private:
  CertStorePtr my_;
  std::vector<CertContextPtr> added_;
};

}  // namespace orvo::testing
