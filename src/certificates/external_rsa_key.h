// An RSA private key held outside OpenSSL (a CryptoAPI or CNG key, on a
// smart card or in the system's key store) as an EVP_PKEY: its RSA method
// sends every PKCS#1 v1.5 signature to a DigestSigner, and its public parts
// come from the certificate, so the code that signs with an EVP_PKEY works
// with it unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/x509.h>

#include "certificates/openssl_util.h"
#include "util/engine_exception.h"

namespace orvo {

// Signs digests with one external key. Called from OpenSSL on the thread
// that signs; one signature at a time.
class DigestSigner {
 public:
  virtual ~DigestSigner() = default;

  // Sign returns the RSA PKCS#1 v1.5 signature, most significant byte first,
  // of digest, made with the digest algorithm digest_nid (NID_sha256, ...).
  // Raises ExternalKeyError with the key store's code, or EngineException.
  virtual std::string Sign(int digest_nid, std::string_view digest) = 0;
};

// A key store's failure, with its code (an HRESULT-style value).
class ExternalKeyError : public EngineException {
 public:
  ExternalKeyError(const std::string& what, std::uint32_t code) : EngineException(what), code_(code) {}
  std::uint32_t code() const { return code_; }

 private:
  std::uint32_t code_;
};

// ExternalRsaKey returns a private key whose public parts are certificate's
// and whose signatures are made by signer; the key owns signer until it is
// freed. A failed signature leaves one entry in OpenSSL's error queue: the
// ExternalKeyError's code as a system error (so ThrowOpenSSL writes that
// code), or the EngineException's text. Raises EngineException when the
// certificate's key is not RSA.
EvpPkeyPtr ExternalRsaKey(X509* certificate, std::unique_ptr<DigestSigner> signer);

}  // namespace orvo
