// The personal certificate store is the union of several sources (PKCS#11
// tokens, the browser's NSS database, a folder of PKCS#12 files). Each source
// lists its certificates as StoreEntry records; an entry's KeyAccess opens the
// private key later, only when a signature needs it, so listing never asks
// for a PIN.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "certificates/openssl_util.h"
#include "certificates/ssl_types.h"
#include "platform/secure_buffer.h"

namespace orvo {

struct StoreEntry;

// Opens the private key of one listed certificate. Implementations keep alive
// whatever the key depends on (a loaded PKCS#11 module) for as long as they
// or a key they returned live.
class KeyAccess {
 public:
  virtual ~KeyAccess() = default;

  // OpenKey returns the private key, logging in or decrypting as needed:
  // with password when it is not empty, else with a secret already given in
  // this run, else by asking the user. Returns null when the certificate has
  // no private key. Raises EngineException (wrong PIN or password, blocked
  // token, cancelled prompt).
  virtual EvpPkeyPtr OpenKey(const SecureString& password) = 0;

  // Exportable tells whether the key's bytes may leave the source (software
  // keys read from PKCS#12 content).
  virtual bool Exportable() const { return false; }

  // ReadCertificate completes an entry listed without its certificate (a
  // PKCS#12 file that encrypts it, never opened before): asks for what opens
  // it, then fills the entry's certificate, serial, name and key fields.
  // Raises EngineException (cancelled, wrong password).
  virtual void ReadCertificate(StoreEntry& entry);
};

struct StoreEntry {
  X509Ptr certificate;        // null until ReadCertificate for a file that encrypts it
  std::string numero_serie;   // NumeroSerieCertificado of certificate; empty while null
  std::string friendly_name;  // token label or PKCS#12 friendlyName
  std::string origem;         // where it lives, as the picker shows it ("Token X", "Arquivo a.pfx")
  std::string origin;         // where it was found, in full, for support output; unique per source
  SSLTipoCertificado tipo = SSLTipoCertificado::tpcDesconhecido;
  std::optional<bool> has_private_key;  // unknown when the token hides keys until login
  std::shared_ptr<KeyAccess> key_access;
};

inline void KeyAccess::ReadCertificate(StoreEntry&) {}

class CertificateSource {
 public:
  virtual ~CertificateSource() = default;

  // List appends the source's certificates to out. Problems that leave
  // certificates out (a file that cannot be read) are appended to warnings;
  // List raises only when the whole source is unusable.
  virtual void List(std::vector<StoreEntry>& out, std::vector<std::string>& warnings) = 0;
};

}  // namespace orvo
