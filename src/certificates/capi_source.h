// Windows only: the current user's personal ("MY") certificate store through
// CryptoAPI as a CertificateSource, and the private keys of its certificates
// as EVP_PKEYs that sign through their own key handle (CNG when the key has
// one, else its CryptoAPI provider), so a smart card's provider asks for its
// PIN itself, once per key handle.
#pragma once

#include <windows.h>
#include <ncrypt.h>
#include <wincrypt.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "certificates/capi_certificate.h"
#include "certificates/certificate_source.h"
#include "certificates/external_rsa_key.h"
#include "platform/deleter.h"

namespace orvo {

inline void CloseCertStore(void* store) { CertCloseStore(store, 0); }
inline void FreeNcryptKey(void* key) { NCryptFreeObject(reinterpret_cast<NCRYPT_KEY_HANDLE>(key)); }
inline void ReleaseCryptProv(void* prov) { CryptReleaseContext(reinterpret_cast<HCRYPTPROV>(prov), 0); }
using CertStorePtr = std::unique_ptr<void, Deleter<CloseCertStore>>;
// NCRYPT_KEY_HANDLE and HCRYPTPROV are integers the size of a pointer.
using NcryptKeyPtr = std::unique_ptr<void, Deleter<FreeNcryptKey>>;
using CryptProvPtr = std::unique_ptr<void, Deleter<ReleaseCryptProv>>;

class CapiSource : public CertificateSource {
 public:
  // List adds every certificate of the current user's "MY" store. Raises
  // EngineException when the store cannot be opened.
  void List(std::vector<StoreEntry>& out, std::vector<std::string>& warnings) override;
};

// TipoPorImplementacao classifies a key by its provider: the implementation
// flags (CryptoAPI PP_IMPTYPE and CNG NCRYPT_IMPL_TYPE_PROPERTY use the same
// bits) give A3 for hardware or removable and A1 for software; without them a
// smart-card provider's name gives A3; otherwise the type is unknown.
SSLTipoCertificado TipoPorImplementacao(std::optional<DWORD> flags, std::wstring_view provider);

// NcryptSigner signs with a CNG key (NCryptSignHash, PKCS#1 padding); it owns
// key, and keeps certificate (whose context may own the key) alive with it.
std::unique_ptr<DigestSigner> NcryptSigner(NcryptKeyPtr key, CertContextPtr certificate);

// CspSigner signs with a CryptoAPI key (CryptSignHash on HP_HASHVAL) under
// key_spec; when the key's provider has no such hash (SHA-256 in the older
// Microsoft providers) the same container is opened in the RSA and AES
// provider. Owns provider.
std::unique_ptr<DigestSigner> CspSigner(CryptProvPtr provider, DWORD key_spec, CertContextPtr certificate);

// OpenCertificateKey acquires the private key of a store certificate (CNG
// preferred) and returns it as an EVP_PKEY over certificate_x509; null when
// the certificate has no private key. Raises EngineException with the
// provider's message.
EvpPkeyPtr OpenCertificateKey(const CERT_CONTEXT* context, X509* certificate_x509);

// MemoryStoreOf returns an in-memory store holding the entries'
// certificates (with their friendly names), in order, for the picker.
// Raises EngineException when the store cannot be made.
CertStorePtr MemoryStoreOf(const std::vector<StoreEntry>& entries);

// NumeroSerieDe returns the serial text of a store certificate as the
// sources give it; empty when its bytes are not a certificate.
std::string NumeroSerieDe(const CERT_CONTEXT* context);

// MensagemErroProvedor is the program's text for a key provider's failure.
std::string MensagemErroProvedor(DWORD code);

}  // namespace orvo
