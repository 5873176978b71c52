// Certificates of the tokens of one PKCS#11 module as a certificate source
// (smart cards and USB tokens through their driver or the p11-kit proxy, and
// the browsers' NSS databases through softokn). Keys are opened only when a
// signature needs them, logging in to the token then.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "certificates/certificate_source.h"

namespace orvo {

class Pkcs11Module;

class Pkcs11Source : public CertificateSource {
 public:
  // How the slot of an NSS database is shown.
  struct SlotName {
    std::string origem;  // "Firefox, perfil default-esr"
    std::string origin;  // "NSS: Firefox, perfil default-esr (sql:/home/u/...)"
  };

  // A module of tokens (smart cards, USB tokens): each token is named by its
  // label.
  explicit Pkcs11Source(std::string module_path);
  // softokn opened with init_args: only the slots named in slots are listed,
  // each a database whose secret is its password.
  Pkcs11Source(std::string module_path, std::string init_args, std::map<unsigned long, SlotName> slots);

  void List(std::vector<StoreEntry>& out, std::vector<std::string>& warnings) override;

 private:
  std::string module_path_;
  std::string init_args_;
  bool databases_ = false;
  std::map<unsigned long, SlotName> slots_;
};

}  // namespace orvo
