// Certificates of the tokens of one PKCS#11 module as a certificate source
// (smart cards and USB tokens through their driver or the p11-kit proxy, and
// the browser's NSS database through softokn). Keys are opened only when a
// signature needs them, logging in to the token then.
#pragma once

#include <memory>
#include <string>

#include "security/certificate_source.h"

namespace orvo {

class Pkcs11Module;

class Pkcs11Source : public CertificateSource {
 public:
  // origin_prefix names the source in support output ("PKCS#11", "NSS").
  Pkcs11Source(std::string module_path, std::string init_args, std::string origin_prefix);

  void List(std::vector<StoreEntry>& out, std::vector<std::string>& warnings) override;

 private:
  std::string module_path_;
  std::string init_args_;
  std::string origin_prefix_;
};

}  // namespace orvo
