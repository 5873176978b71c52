// The user's personal certificate store on this platform: the union of the
// sources of ConfiguredSources, listed in that order (on Linux the PKCS#11
// modules, the browser's NSS database and a folder of PKCS#12 files named in
// the settings; on Windows the current user's "MY" store). Certificate
// authority certificates without a private key at hand (the chain that tokens
// and files carry beside the user's certificate) are left out: the store
// offers the user's own certificates, as a personal store does. The same
// certificate found in several sources is one entry per source: each entry
// opens its key in its own source.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "certificates/certificate_source.h"

namespace orvo {

class CertificateStore {
 public:
  // CertificateStore reads the settings; sources are opened on first List.
  CertificateStore();
  // For tests and tools: a store over the given sources.
  explicit CertificateStore(std::vector<std::unique_ptr<CertificateSource>> sources);
  ~CertificateStore();

  // List returns every certificate of every source (listing again each
  // call). Problems of single sources are logged and kept in Warnings().
  const std::vector<StoreEntry>& List();

  // Find returns the entry whose serial text equals numero_serie, listing
  // first when nothing was listed yet: the one found in `origin` when given
  // and present there, else the first in the store's order (tokens, then the
  // NSS databases, then the PKCS#12 files). When no certificate read so far
  // matches, the files listed without their certificate are read (each asks
  // its password) until one does. Null when none matches.
  const StoreEntry* Find(const std::string& numero_serie, const std::string& origin = {});

  // Complete makes sure that entry `index` of the last listing holds its
  // certificate, reading it as KeyAccess::ReadCertificate says. Raises
  // EngineException.
  const StoreEntry& Complete(std::size_t index);

  const std::vector<std::string>& Warnings() const { return warnings_; }

 private:
  std::vector<std::unique_ptr<CertificateSource>> sources_;
  bool sources_from_settings_ = false;
  bool listed_ = false;
  std::vector<StoreEntry> entries_;
  std::vector<std::string> warnings_;
};

// ConfiguredSources builds this platform's sources (on Linux, those the
// settings name).
std::vector<std::unique_ptr<CertificateSource>> ConfiguredSources();

}  // namespace orvo
