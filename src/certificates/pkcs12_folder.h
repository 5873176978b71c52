// A folder of PKCS#12 files (A1 certificates delivered as .pfx/.p12) as a
// certificate source. Listing asks no password: most such files encrypt the
// certificate too, so a file is read once, when the user first chooses it
// (its password asked then, naming the file), and its public certificate is
// kept in a per-user cache keyed by the SHA-256 of the file's content; until
// then it is listed by its name alone, without a certificate. Signing asks
// the password at most once per run.
#pragma once

#include <string>

#include "certificates/certificate_source.h"

namespace orvo {

class Pkcs12Folder : public CertificateSource {
 public:
  // folder holds the files; cache_folder receives one small JSON file per
  // PKCS#12 file (public data only).
  Pkcs12Folder(std::string folder, std::string cache_folder);

  void List(std::vector<StoreEntry>& out, std::vector<std::string>& warnings) override;

 private:
  std::string folder_;
  std::string cache_folder_;
};

// Pkcs12SecretKey is the run's secret key for content with the given hash.
std::string Pkcs12SecretKey(const std::string& content_hash);

}  // namespace orvo
