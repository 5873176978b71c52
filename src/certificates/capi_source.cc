/*
 * Lists the certificates of the current user's store and turns their private keys into OpenSSL
 * keys whose signatures Windows computes. List only records what it can read without opening a key
 * and leaves a CapiKey in each entry that names a key provider. A later OpenKey goes through
 * OpenCertificateKey, which acquires the key handle and picks the CNG or the CryptoAPI signer by
 * the key spec Windows reports. That signer then lives inside the returned EVP_PKEY, together with
 * a certificate context that may own the handle. Windows failures in acquiring or using a key
 * become exceptions carrying the error code or its text.
 */
#include "certificates/capi_source.h"

#include <algorithm>
#include <vector>

#include <openssl/obj_mac.h>

#include "certificates/certificado_x509.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

constexpr DWORD kImplHardware = 0x1;
constexpr DWORD kImplSoftware = 0x2;
constexpr DWORD kImplRemovable = 0x8;
// One set of constants can test the flags of both APIs only while their bits agree; these asserts
// stop the build if they ever differ.
static_assert(kImplHardware == NCRYPT_IMPL_HARDWARE_FLAG && kImplHardware == CRYPT_IMPL_HARDWARE);
static_assert(kImplSoftware == NCRYPT_IMPL_SOFTWARE_FLAG && kImplSoftware == CRYPT_IMPL_SOFTWARE);
static_assert(kImplRemovable == NCRYPT_IMPL_REMOVABLE_FLAG && kImplRemovable == CRYPT_IMPL_REMOVABLE);

// The handle is an integer kept in a pointer so that unique_ptr can own it; a zero handle becomes
// null and is never freed.
inline void FreeNcryptProvider(void* prov) { NCryptFreeObject(reinterpret_cast<NCRYPT_PROV_HANDLE>(prov)); }
using NcryptProviderPtr = std::unique_ptr<void, Deleter<FreeNcryptProvider>>;
inline void DestroyHash(void* hash) { CryptDestroyHash(reinterpret_cast<HCRYPTHASH>(hash)); }
using CryptHashPtr = std::unique_ptr<void, Deleter<DestroyHash>>;

// Converts in two passes, first for the size and then for the bytes. Lengths are passed
// explicitly, so no terminator is counted: one "é" in UTF-16 gives n = 2. Empty text returns early
// because WideCharToMultiByte treats a length of 0 as an error.
std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  }
  return out;
}

// An error code in the HRESULT form the key stores use.
std::uint32_t AsHresult(DWORD code) {
  // GetLastError may give a plain Win32 code or one that already is an HRESULT; the top bit tells
  // them apart. Code 5 becomes 0x80070005, while 0x80090016 passes unchanged.
  return (code & 0x80000000u) != 0 ? code : static_cast<std::uint32_t>(HRESULT_FROM_WIN32(code));
}

// Property returns a certificate context property's bytes; nothing when
// the certificate does not have it.
std::optional<std::vector<BYTE>> Property(const CERT_CONTEXT* context, DWORD id) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(context, id, nullptr, &size)) return std::nullopt;
  std::vector<BYTE> bytes(size);
  if (!CertGetCertificateContextProperty(context, id, bytes.data(), &size)) return std::nullopt;
  // For key provider info the structure's string pointers point into this same buffer. Shrinking
  // or moving the vector keeps the buffer in place, but a copy would still point into the first
  // vector, so callers keep the returned one alive while they read the structure.
  bytes.resize(size);
  return bytes;
}

std::string FriendlyName(const CERT_CONTEXT* context) {
  auto bytes = Property(context, CERT_FRIENDLY_NAME_PROP_ID);
  if (!bytes || bytes->size() < sizeof(wchar_t)) return {};
  // The view borrows from bytes, and its length may include the stored terminator, which is
  // trimmed before the conversion so that it does not end up in the name.
  std::wstring_view name(reinterpret_cast<const wchar_t*>(bytes->data()), bytes->size() / sizeof(wchar_t));
  while (!name.empty() && name.back() == L'\0') name.remove_suffix(1);
  return Narrow(name);
}

// The provider's implementation flags, read without opening the key (no
// PIN prompt): a CNG storage provider's property, or a CryptoAPI provider's
// PP_IMPTYPE in a verification context.
std::optional<DWORD> ImplementationFlags(const CRYPT_KEY_PROV_INFO& info) {
  if (info.pwszProvName == nullptr) return std::nullopt;
  DWORD flags = 0;
  // Provider type 0 marks a CNG key storage provider; other values are CryptoAPI provider types
  // and need the other API to be asked.
  if (info.dwProvType == 0) {
    NCRYPT_PROV_HANDLE handle = 0;
    if (NCryptOpenStorageProvider(&handle, info.pwszProvName, 0) != ERROR_SUCCESS) return std::nullopt;
    NcryptProviderPtr provider(reinterpret_cast<void*>(handle));
    DWORD got = 0;
    if (NCryptGetProperty(handle, NCRYPT_IMPL_TYPE_PROPERTY, reinterpret_cast<PBYTE>(&flags), sizeof flags, &got, 0) !=
            ERROR_SUCCESS ||
        got != sizeof flags) {
      return std::nullopt;
    }
    return flags;
  }
  HCRYPTPROV handle = 0;
  // CRYPT_VERIFYCONTEXT opens the provider without a key container, and CRYPT_SILENT forbids any
  // window, so listing a store does not make a card ask for its PIN.
  if (!CryptAcquireContextW(&handle, nullptr, info.pwszProvName, info.dwProvType, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    return std::nullopt;
  }
  CryptProvPtr provider(reinterpret_cast<void*>(handle));
  DWORD size = sizeof flags;
  if (!CryptGetProvParam(handle, PP_IMPTYPE, reinterpret_cast<BYTE*>(&flags), &size, 0)) return std::nullopt;
  return flags;
}

// A null result means the digest is not supported; Ncrypt::Sign checks it before calling the
// provider, since a null name in the padding would not identify the hash.
LPCWSTR CngAlgorithm(int nid) {
  switch (nid) {
    case NID_sha1: return BCRYPT_SHA1_ALGORITHM;
    case NID_sha256: return BCRYPT_SHA256_ALGORITHM;
    case NID_sha384: return BCRYPT_SHA384_ALGORITHM;
    case NID_sha512: return BCRYPT_SHA512_ALGORITHM;
    case NID_md5: return BCRYPT_MD5_ALGORITHM;
    default: return nullptr;
  }
}

ALG_ID CapiAlgorithm(int nid) {
  switch (nid) {
    case NID_sha1: return CALG_SHA1;
    case NID_sha256: return CALG_SHA_256;
    case NID_sha384: return CALG_SHA_384;
    case NID_sha512: return CALG_SHA_512;
    case NID_md5: return CALG_MD5;
    default: return 0;
  }
}

// Signs with a CNG key. The handle to use and the right to free it are kept apart, because the
// certificate's context may own the handle.
class Ncrypt : public DigestSigner {
 public:
  Ncrypt(NCRYPT_KEY_HANDLE handle, NcryptKeyPtr owned, CertContextPtr certificate)
      : handle_(handle), owned_(std::move(owned)), certificate_(std::move(certificate)) {}

  std::string Sign(int digest_nid, std::string_view digest) override {
    // The digest arrives already computed. The algorithm named here tells the provider which hash
    // identifier to put in the PKCS#1 block before the RSA operation.
    BCRYPT_PKCS1_PADDING_INFO padding{CngAlgorithm(digest_nid)};
    if (padding.pszAlgId == nullptr) throw EngineException("O Provedor de Criptografia não suporta o algoritmo");
    const NCRYPT_KEY_HANDLE handle = handle_;
    // The cast only satisfies the API's non-const parameter; the hash is an input.
    auto* hash = reinterpret_cast<PBYTE>(const_cast<char*>(digest.data()));
    const auto hash_size = static_cast<DWORD>(digest.size());
    DWORD size = 0;
    // The call without an output buffer only asks for the size, 256 bytes for a 2048-bit RSA key.
    // The second call signs, and the string is then cut to what was written.
    SECURITY_STATUS status = NCryptSignHash(handle, &padding, hash, hash_size, nullptr, 0, &size, BCRYPT_PAD_PKCS1);
    if (status != ERROR_SUCCESS) throw ExternalKeyError("NCryptSignHash", AsHresult(static_cast<DWORD>(status)));
    std::string signature(size, '\0');
    status = NCryptSignHash(handle, &padding, hash, hash_size, reinterpret_cast<PBYTE>(signature.data()), size, &size,
                            BCRYPT_PAD_PKCS1);
    if (status != ERROR_SUCCESS) throw ExternalKeyError("NCryptSignHash", AsHresult(static_cast<DWORD>(status)));
    signature.resize(size);
    return signature;
  }

 private:
  NCRYPT_KEY_HANDLE handle_;
  NcryptKeyPtr owned_;  // null when the certificate's context owns the handle
  CertContextPtr certificate_;
};

// Signs with a CryptoAPI key. It starts on the provider that came with the key and moves to aes_
// for good once that provider rejects a hash algorithm and the reopening succeeds.
class Csp : public DigestSigner {
 public:
  Csp(HCRYPTPROV handle, CryptProvPtr owned, DWORD key_spec, CertContextPtr certificate)
      : handle_(handle), owned_(std::move(owned)), key_spec_(key_spec), certificate_(std::move(certificate)) {}

  std::string Sign(int digest_nid, std::string_view digest) override {
    const ALG_ID algorithm = CapiAlgorithm(digest_nid);
    if (algorithm == 0) throw EngineException("O Provedor de Criptografia não suporta o algoritmo");
    CryptHashPtr hash = CreateHash(algorithm);
    // Puts the finished digest in the hash object instead of hashing data. No length is passed, so
    // the digest must have the algorithm's full size, 32 bytes for SHA-256.
    if (!CryptSetHashParam(reinterpret_cast<HCRYPTHASH>(hash.get()), HP_HASHVAL,
                           reinterpret_cast<const BYTE*>(digest.data()), 0)) {
      throw ExternalKeyError("CryptSetHashParam", AsHresult(GetLastError()));
    }
    // Some providers report both key kinds at once; the key then is tried
    // as key exchange, then as signature key.
    std::vector<DWORD> kinds = {key_spec_};
    if (key_spec_ != AT_KEYEXCHANGE && key_spec_ != AT_SIGNATURE) kinds = {AT_KEYEXCHANGE, AT_SIGNATURE};
    // Holds the code of the latest failed attempt, so when both kinds fail the exception reports
    // the signature key's error.
    DWORD error = 0;
    for (DWORD kind : kinds) {
      std::string signature = SignHash(hash.get(), kind, error);
      if (!signature.empty()) return signature;
    }
    throw ExternalKeyError("CryptSignHash", AsHresult(error));
  }

 private:
  CryptHashPtr CreateHash(ALG_ID algorithm) {
    HCRYPTHASH hash = 0;
    if (CryptCreateHash(Provider(), algorithm, 0, 0, &hash)) return CryptHashPtr(reinterpret_cast<void*>(hash));
    // Saved before the fallback, whose own calls overwrite the last error. If the fallback fails
    // too, the exception still reports the first cause.
    const DWORD error = GetLastError();
    if (error == static_cast<DWORD>(NTE_BAD_ALGID) && OpenInAesProvider() &&
        CryptCreateHash(Provider(), algorithm, 0, 0, &hash)) {
      return CryptHashPtr(reinterpret_cast<void*>(hash));
    }
    throw ExternalKeyError("CryptCreateHash", AsHresult(error));
  }

  // The same software key container in the provider that has SHA-2.
  bool OpenInAesProvider() {
    // The fallback is taken once: if the AES provider itself rejects the algorithm, reopening it
    // would change nothing.
    if (aes_) return false;
    auto info_bytes = Property(certificate_.get(), CERT_KEY_PROV_INFO_PROP_ID);
    if (!info_bytes) return false;
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(info_bytes->data());
    // Only containers of the PROV_RSA_FULL type are reopened; for other types the caller raises
    // the first error.
    if (info->dwProvType != PROV_RSA_FULL) return false;
    HCRYPTPROV handle = 0;
    // The container name is the same, and the machine keyset bit is carried over because a machine
    // container would not be found among the user's own.
    if (!CryptAcquireContextW(&handle, info->pwszContainerName, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                              info->dwFlags & CRYPT_MACHINE_KEYSET)) {
      return false;
    }
    aes_.reset(reinterpret_cast<void*>(handle));
    return true;
  }

  HCRYPTPROV Provider() const { return aes_ ? reinterpret_cast<HCRYPTPROV>(aes_.get()) : handle_; }

  // An empty result means failure, with the reason in error. This lets Sign go on to the next key
  // kind without an exception.
  static std::string SignHash(void* hash, DWORD kind, DWORD& error) {
    const auto h = reinterpret_cast<HCRYPTHASH>(hash);
    DWORD size = 0;
    if (!CryptSignHashW(h, kind, nullptr, 0, nullptr, &size)) {
      error = GetLastError();
      return {};
    }
    std::string signature(size, '\0');
    if (!CryptSignHashW(h, kind, nullptr, 0, reinterpret_cast<BYTE*>(signature.data()), &size)) {
      error = GetLastError();
      return {};
    }
    // The cut must come before the reversal, or unused bytes at the end would become leading
    // bytes. OpenSSL expects the most significant byte first.
    signature.resize(size);
    // CryptoAPI writes the signature least significant byte first.
    std::reverse(signature.begin(), signature.end());
    return signature;
  }

  HCRYPTPROV handle_;
  CryptProvPtr owned_;  // null when the certificate's context owns the handle
  DWORD key_spec_;
  CertContextPtr certificate_;
  CryptProvPtr aes_;  // the container reopened in the RSA and AES provider, once needed
};

// Keeps the store's own context, which links to the private key, and leaves the key closed until
// OpenKey is called.
class CapiKey : public KeyAccess {
 public:
  explicit CapiKey(CertContextPtr context) : context_(std::move(context)) {}

  // The password argument is ignored, because the provider does its own asking. The result is null
  // when the context has no private key.
  EvpPkeyPtr OpenKey(const SecureString&) override {
    X509Ptr certificate = CertificateFromDer(
        std::string_view(reinterpret_cast<const char*>(context_->pbCertEncoded), context_->cbCertEncoded));
    if (!certificate) throw EngineException("Certificado inválido no repositório do Windows");
    return OpenCertificateKey(context_.get(), certificate.get());
  }

 private:
  CertContextPtr context_;
};

}  // namespace

SSLTipoCertificado TipoPorImplementacao(std::optional<DWORD> flags, std::wstring_view provider) {
  if (flags) {
    // Hardware and removable are tested before software, so a provider that reports both, as in
    // 0x3, counts as A3. Flags with none of the three bits fall through to the provider's name,
    // just like missing flags.
    if ((*flags & (kImplHardware | kImplRemovable)) != 0) return SSLTipoCertificado::tpcA3;
    if ((*flags & kImplSoftware) != 0) return SSLTipoCertificado::tpcA1;
  }
  if (provider.find(L"Smart Card") != std::wstring_view::npos) return SSLTipoCertificado::tpcA3;
  return SSLTipoCertificado::tpcDesconhecido;
}

std::string MensagemErroProvedor(DWORD code) {
  switch (code) {
    case static_cast<DWORD>(NTE_KEYSET_NOT_DEF):
      return "Provedor de Criptografia não encontrado. Verifique a configuração do Certificado";
    case static_cast<DWORD>(NTE_BAD_KEYSET): return "O recipiente da chave não pôde ser aberto";
    case static_cast<DWORD>(NTE_KEYSET_ENTRY_BAD):
      return "Estrutura de Chave obtida no Provedor de Criptografia está corrompida";
    default: return "Falha em obter Provedor de Criptografia do Certificado. Erro: " + HexCode(code);
  }
}

std::unique_ptr<DigestSigner> NcryptSigner(NcryptKeyPtr key, CertContextPtr certificate) {
  // The signer gets the raw handle to sign with and the smart pointer to free it; both refer to
  // the same key.
  const auto handle = reinterpret_cast<NCRYPT_KEY_HANDLE>(key.get());
  return std::make_unique<Ncrypt>(handle, std::move(key), std::move(certificate));
}

std::unique_ptr<DigestSigner> CspSigner(CryptProvPtr provider, DWORD key_spec, CertContextPtr certificate) {
  const auto handle = reinterpret_cast<HCRYPTPROV>(provider.get());
  return std::make_unique<Csp>(handle, std::move(provider), key_spec, std::move(certificate));
}

EvpPkeyPtr OpenCertificateKey(const CERT_CONTEXT* context, X509* certificate_x509) {
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE handle = 0;
  DWORD key_spec = 0;
  BOOL caller_frees = FALSE;
  // This flag asks for a CNG handle first and accepts a CryptoAPI one otherwise, so the type of
  // handle is known only from key_spec.
  if (!CryptAcquireCertificatePrivateKey(context, CRYPT_ACQUIRE_PREFER_NCRYPT_KEY_FLAG, nullptr, &handle, &key_spec,
                                         &caller_frees)) {
    const DWORD error = GetLastError();
    // Having no key is an ordinary answer and gives null; other failures raise the provider's
    // message.
    if (error == static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY)) return nullptr;
    throw EngineException(MensagemErroProvedor(error));
  }
  // A handle the caller does not free belongs to the context; holding the
  // context keeps it alive.
  CertContextPtr held(CertDuplicateCertificateContext(context));
  void* owned = caller_frees ? reinterpret_cast<void*>(handle) : nullptr;
  std::unique_ptr<DigestSigner> signer;
  // The two handle types are freed by different functions, so the key spec must choose the owning
  // pointer as well as the signer.
  if (key_spec == CERT_NCRYPT_KEY_SPEC) {
    signer = std::make_unique<Ncrypt>(handle, NcryptKeyPtr(owned), std::move(held));
  } else {
    signer = std::make_unique<Csp>(handle, CryptProvPtr(owned), key_spec, std::move(held));
  }
  return ExternalRsaKey(certificate_x509, std::move(signer));
}

CertStorePtr MemoryStoreOf(const std::vector<StoreEntry>& entries) {
  CertStorePtr store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
  if (!store) throw EngineException("Falha ao criar a lista de certificados. Erro: " + HexCode(GetLastError()));
  for (const StoreEntry& e : entries) {
    const std::string der = CertificateDer(e.certificate.get());
    const CERT_CONTEXT* added = nullptr;
    // CERT_STORE_ADD_ALWAYS keeps duplicates, so two entries with the same certificate stay two
    // items in the store.
    if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                          reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
                                          CERT_STORE_ADD_ALWAYS, &added)) {
      throw EngineException("Falha ao criar a lista de certificados. Erro: " + HexCode(GetLastError()));
    }
    // The returned context is a separate reference that must be released; the store keeps its own.
    CertContextPtr owned(added);
    if (!e.friendly_name.empty()) {
      const int n =
          MultiByteToWideChar(CP_UTF8, 0, e.friendly_name.data(), static_cast<int>(e.friendly_name.size()), nullptr, 0);
      std::wstring name(static_cast<std::size_t>(std::max(n, 0)), L'\0');
      if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, e.friendly_name.data(), static_cast<int>(e.friendly_name.size()), name.data(),
                            n);
      }
      // The size counts the terminator that wstring keeps after its last character: "ABC" gives (3
      // + 1) * 2 = 8 bytes. A failure to set the name is ignored, and the certificate stays listed
      // without it.
      CRYPT_DATA_BLOB blob{static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)),
                           reinterpret_cast<BYTE*>(name.data())};
      CertSetCertificateContextProperty(added, CERT_FRIENDLY_NAME_PROP_ID, 0, &blob);
    }
  }
  return store;
}

// Uses the same conversion as List, so the result can be compared with an entry's numero_serie.
std::string NumeroSerieDe(const CERT_CONTEXT* context) {
  X509Ptr certificate = CertificateFromDer(
      std::string_view(reinterpret_cast<const char*>(context->pbCertEncoded), context->cbCertEncoded));
  return certificate ? NumeroSerieCertificado(certificate.get()) : std::string();
}

void CapiSource::List(std::vector<StoreEntry>& out, std::vector<std::string>& warnings) {
  CertStorePtr store(
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, L"MY"));
  if (!store) throw EngineException("TDocWinCrypt. Erro ao abrir StoreName: My Location: 2");
  const CERT_CONTEXT* context = nullptr;
  // Each call frees the context passed to it, so the loop must not free it, and whatever outlives
  // the iteration needs its own duplicate.
  while ((context = CertEnumCertificatesInStore(store.get(), context)) != nullptr) {
    StoreEntry entry;
    entry.certificate = CertificateFromDer(
        std::string_view(reinterpret_cast<const char*>(context->pbCertEncoded), context->cbCertEncoded));
    // One unreadable certificate costs a warning, not the whole list.
    if (!entry.certificate) {
      warnings.push_back("Certificado do repositório MY não pôde ser lido");
      continue;
    }
    entry.numero_serie = NumeroSerieCertificado(entry.certificate.get());
    entry.friendly_name = FriendlyName(context);
    entry.origin = "CryptoAPI: CurrentUser\\MY";
    auto info = Property(context, CERT_KEY_PROV_INFO_PROP_ID);
    // Judged by the provider information alone. The key is not opened, so it may still prove
    // unavailable in OpenKey, for instance when its card is absent.
    entry.has_private_key = info.has_value();
    if (info) {
      const auto* key_info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(info->data());
      // The view points into info's buffer and is valid only inside this block.
      const std::wstring_view provider = key_info->pwszProvName ? key_info->pwszProvName : L"";
      entry.tipo = TipoPorImplementacao(ImplementationFlags(*key_info), provider);
      entry.key_access = std::make_shared<CapiKey>(CertContextPtr(CertDuplicateCertificateContext(context)));
    }
    out.push_back(std::move(entry));
  }
}

}  // namespace orvo
