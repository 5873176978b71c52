// The Windows personal store as a certificate source, run under Wine with a
// private prefix: a test certificate imported into "MY" is listed (serial,
// friendly name, A1, key present), found by FindInPersonalStore, its key
// signs through CryptoAPI and an eSocial event signed with it is written for
// xmlsec1 to verify on the Linux side. CNG keys sign through NcryptSigner
// (an ephemeral CNG key, as no Wine provider hands out a CNG key for a
// store certificate), and the A1/A3 rule is checked on its own, since no
// smart-card provider exists under Wine.
#include "certificates/capi_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <vector>

#include <bcrypt.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>

#include "certificates/certificado_x509.h"
#include "certificates/test_certificate.h"
#include "security/digest.h"
#include "security/doc_ssl.h"
#include "support/personal_store_import.h"

namespace orvo {
namespace {

using testing::MakeSelfSigned;
using testing::Pkcs12Of;
using testing::SelfSigned;
using testing::VerifiesWith;

// Given to the store at import and expected back from the listing.
constexpr const char* kFriendlyName = "Certificado de teste Orvo";

// Hashes in one call; n receives the real digest length, so the result is shorter than the buffer
// when the algorithm is, for example 32 bytes for SHA-256.
std::string Digest(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

// Signs in two steps, hashing here and passing just the digest to the key, which is how an
// external key is driven. VerifiesWith is then given the whole data and not the digest.
std::string SignWith(EVP_PKEY* key, const EVP_MD* md, const std::string& data) {
  return SignDigest(NewSignContext(key, md).get(), Digest(md, data));
}

// The test certificate in the personal store, with its friendly name.
class PersonalStoreImport : public testing::PersonalStoreImport {
 public:
  // The same password closes the PKCS #12 bundle and opens it again for the import.
  explicit PersonalStoreImport(const SelfSigned& cert)
      : testing::PersonalStoreImport(Pkcs12Of(cert, "senha", kFriendlyName), "senha", kFriendlyName) {}
};

// One certificate serves the whole suite, while each test that needs it in the store imports it
// for its own scope.
class CapiSourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The digits after the colon in the subject are what CertCNPJ is expected to return further
    // down, and the serial is the one the listing and the lookup must show.
    cert_ = std::make_unique<SelfSigned>(MakeSelfSigned("PADARIA PAO DE ACUCAR LTDA:11222333000181", "00A1B2C3D4"));
  }
  static void TearDownTestSuite() { cert_.reset(); }

  // Lists the store and picks the suite's certificate by serial, since the store may hold others.
  // The pointer returned points into the caller's vector, so entries must outlive it and stay
  // unchanged while it is used.
  const StoreEntry* Listed(std::vector<StoreEntry>& entries, std::vector<std::string>& warnings) {
    CapiSource().List(entries, warnings);
    const std::string serial = NumeroSerieCertificado(cert_->certificate.get());
    for (const StoreEntry& e : entries) {
      if (e.numero_serie == serial) return &e;
    }
    return nullptr;
  }

  static std::unique_ptr<SelfSigned> cert_;
};
std::unique_ptr<SelfSigned> CapiSourceTest::cert_;

// The inner block bounds the life of the import: the certificate must be listed inside it and be
// gone from a fresh listing after it.
TEST_F(CapiSourceTest, ListsAnImportedCertificateWithItsSerialNameTypeAndKey) {
  {
    PersonalStoreImport import(*cert_);
    ASSERT_EQ(import.added(), 1u);
    std::vector<StoreEntry> entries;
    std::vector<std::string> warnings;
    const StoreEntry* e = Listed(entries, warnings);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->numero_serie, "00A1B2C3D4");
    EXPECT_EQ(e->friendly_name, kFriendlyName);
    EXPECT_EQ(e->tipo, SSLTipoCertificado::tpcA1);
    EXPECT_EQ(e->has_private_key, std::optional<bool>(true));
    EXPECT_NE(e->key_access, nullptr);
    // Zero means the same certificate, so this goes further than the matching serial.
    EXPECT_EQ(X509_cmp(e->certificate.get(), cert_->certificate.get()), 0);
    EXPECT_TRUE(warnings.empty());
  }
  std::vector<StoreEntry> entries;
  std::vector<std::string> warnings;
  EXPECT_EQ(Listed(entries, warnings), nullptr) << "the import was removed";
}

TEST_F(CapiSourceTest, TheStoreKeySignsDigestsThatVerifyWithTheCertificate) {
  PersonalStoreImport import(*cert_);
  std::vector<StoreEntry> entries;
  std::vector<std::string> warnings;
  const StoreEntry* e = Listed(entries, warnings);
  ASSERT_NE(e, nullptr);
  // An empty SecureString is enough to open this imported key.
  EvpPkeyPtr key = e->key_access->OpenKey(SecureString());
  ASSERT_TRUE(key);
  const std::string data = "<evtInfoEmpregador>conteúdo</evtInfoEmpregador>";
  for (const EVP_MD* md : {EVP_sha256(), EVP_sha1(), EVP_sha512()}) {
    SCOPED_TRACE(EVP_MD_get0_name(md));
    const std::string sig = SignWith(key.get(), md, data);
    // An RSA signature is as long as the modulus, whatever the digest: 2048 bits give 256 bytes
    // for SHA-1 and SHA-512 alike.
    EXPECT_EQ(sig.size(), 256u);
    EXPECT_TRUE(VerifiesWith(cert_->certificate.get(), md, data, sig));
  }
  // Which kind of handle the store gave for this key (Wine: CryptoAPI).
  CertContextPtr context = FindInPersonalStore(cert_->certificate.get());
  ASSERT_TRUE(context);
  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE handle = 0;
  DWORD key_kind = 0;
  BOOL free_it = FALSE;
  // The flag asks for a CNG handle first and accepts a CryptoAPI one otherwise; key_kind tells
  // which came back, and free_it whether the caller has to release it.
  ASSERT_TRUE(CryptAcquireCertificatePrivateKey(context.get(), CRYPT_ACQUIRE_PREFER_NCRYPT_KEY_FLAG, nullptr, &handle,
                                                &key_kind, &free_it));
  const bool cng = key_kind == CERT_NCRYPT_KEY_SPEC;
  RecordProperty("key_handle", cng ? "CNG" : "CryptoAPI");
  std::cout << "store key handle: " << (cng ? "CNG" : "CryptoAPI") << " (key kind " << key_kind << ")\n";
  // Each kind of handle has its own release call, and a handle for which free_it is false must not
  // be released here.
  if (free_it && cng) NCryptFreeObject(handle);
  if (free_it && !cng) CryptReleaseContext(handle, 0);
}

TEST_F(CapiSourceTest, FindInPersonalStoreGivesTheStoreContextOnlyForAStoreCertificate) {
  PersonalStoreImport import(*cert_);
  CertContextPtr found = FindInPersonalStore(cert_->certificate.get());
  ASSERT_TRUE(found);
  DWORD size = 0;
  // With a null buffer the call reports just the size, so success shows that the property is
  // present.
  EXPECT_TRUE(CertGetCertificateContextProperty(found.get(), CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
      << "the store's context carries the key link";
  EXPECT_EQ(NumeroSerieDe(found.get()), "00A1B2C3D4");
  // Created in memory and not imported, so the lookup must come back empty.
  const SelfSigned other = MakeSelfSigned("OUTRA EMPRESA", "0B0C");
  EXPECT_FALSE(FindInPersonalStore(other.certificate.get()));
}

// Runs the whole signing path through DocSSL: the certificate is chosen by serial, its key signs a
// fixture event, and the signed event and the certificate are written out as a pair.
TEST_F(CapiSourceTest, AnEsocialEventSignedWithTheStoreKey) {
  const char* out = std::getenv("ORVO_CAPI_SIGNED_OUT");
  const char* source = std::getenv("ORVO_SOURCE_DIR");
  // Stops the test at once when the variable is unset; a path must not be built from a null
  // pointer.
  ASSERT_NE(out, nullptr);
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::filesystem::path(source) / "tests/security/fixtures/evento_s1000.xml", std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration; the empty braces
  // are the end-of-stream iterator.
  const std::string evento((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(evento.empty());

  const std::filesystem::path folder(out);
  std::filesystem::remove_all(folder);  // never leave an older run's files to the verifier
  PersonalStoreImport import(*cert_);
  DocSSL ssl;
  ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  ssl.SetSSLXmlSignLib(DocSSL::SSLXmlSignLib::xsLibXml2);
  ssl.SetSSLDgst(SSLDgst::dgstSHA256);
  // Written in lower case with spaces on purpose: it must still select the certificate listed as
  // 00A1B2C3D4, which the two checks below confirm.
  ssl.SetNumeroSerie("00 a1 b2 c3 d4");
  EXPECT_EQ(ssl.CertTipo(), SSLTipoCertificado::tpcA1);
  EXPECT_EQ(ssl.CertCNPJ(), "11222333000181");
  const std::string assinado = ssl.Assinar(evento, "eSocial", "evtInfoEmpregador", "", "", "", "ID", "");
  EXPECT_NE(assinado.find("<SignatureValue>"), std::string::npos);

  // xmlsec1 verifies these on the Linux side once this test has passed.
  std::filesystem::create_directories(folder);
  // Binary mode keeps the bytes as signed; text mode on Windows would write each LF as CR LF. The
  // temporary stream is closed at the end of the statement.
  std::ofstream(folder / "assinado.xml", std::ios::binary) << assinado;
  BioPtr pem(BIO_new(BIO_s_mem()));
  ASSERT_EQ(PEM_write_bio_X509(pem.get(), cert_->certificate.get()), 1);
  char* bytes = nullptr;
  // bytes points into memory owned by pem and has no terminating zero, hence the copy by length
  // while pem is alive.
  const long len = BIO_get_mem_data(pem.get(), &bytes);
  std::ofstream(folder / "certificado.pem", std::ios::binary) << std::string(bytes, static_cast<std::size_t>(len));
}

// The private key as a CNG RSA private blob (big-endian numbers).
std::string RsaPrivateBlob(EVP_PKEY* key) {
  // OpenSSL allocates the BIGNUM and the caller owns it, so it is wrapped for freeing. The bytes
  // carry no leading zeros: 65537 becomes the three bytes 01 00 01.
  auto number = [&](const char* name) {
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    std::unique_ptr<BIGNUM, Deleter<BN_free>> owned(bn);
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    return bytes;
  };
  const std::string e = number(OSSL_PKEY_PARAM_RSA_E), n = number(OSSL_PKEY_PARAM_RSA_N),
                    p = number(OSSL_PKEY_PARAM_RSA_FACTOR1), q = number(OSSL_PKEY_PARAM_RSA_FACTOR2);
  // The numbers follow the header with no separators, so the lengths here and the order e, n, p, q
  // below must agree. A 2048-bit key with exponent 65537 gives 24 + 3 + 256 + 128 + 128 = 539
  // bytes.
  BCRYPT_RSAKEY_BLOB header{BCRYPT_RSAPRIVATE_MAGIC,      static_cast<ULONG>(EVP_PKEY_get_bits(key)),
                            static_cast<ULONG>(e.size()), static_cast<ULONG>(n.size()),
                            static_cast<ULONG>(p.size()), static_cast<ULONG>(q.size())};
  return std::string(reinterpret_cast<const char*>(&header), sizeof header) + e + n + p + q;
}

// Imports the suite's private key into CNG without a key name, then checks its signatures against
// the same certificate.
TEST_F(CapiSourceTest, ACngKeySignsThroughNcryptSigner) {
  NCRYPT_PROV_HANDLE provider = 0;
  ASSERT_EQ(NCryptOpenStorageProvider(&provider, MS_KEY_STORAGE_PROVIDER, 0), ERROR_SUCCESS);
  // Releases the provider when the test ends, on a failed assertion too. Declared before key, it
  // is destroyed after it.
  NcryptKeyPtr provider_owner(reinterpret_cast<void*>(provider));
  std::string blob = RsaPrivateBlob(cert_->key.get());
  NCRYPT_KEY_HANDLE handle = 0;
  const SECURITY_STATUS status =
      NCryptImportKey(provider, 0, BCRYPT_RSAPRIVATE_BLOB, nullptr, &handle, reinterpret_cast<PBYTE>(blob.data()),
                      static_cast<DWORD>(blob.size()), 0);
  // Has to come before the status check, because a failing ASSERT_EQ leaves the test and would
  // skip the wipe of the private key.
  WipeString(blob);
  ASSERT_EQ(status, ERROR_SUCCESS) << std::hex << status;
  // The handle moves into an NcryptKeyPtr given to the signer, so the test has no release call of
  // its own for it.
  EvpPkeyPtr key =
      ExternalRsaKey(cert_->certificate.get(), NcryptSigner(NcryptKeyPtr(reinterpret_cast<void*>(handle)), nullptr));
  const std::string data = "evento";
  for (const EVP_MD* md : {EVP_sha256(), EVP_sha512()}) {
    SCOPED_TRACE(EVP_MD_get0_name(md));
    EXPECT_TRUE(VerifiesWith(cert_->certificate.get(), md, data, SignWith(key.get(), md, data)));
  }
}

TEST(TipoPorImplementacao, HardwareOrRemovableIsA3SoftwareIsA1AndASmartCardProviderIsA3) {
  struct Case {
    const char* name;
    std::optional<DWORD> flags;
    std::wstring_view provider;
    SSLTipoCertificado expected;
  };
  // The rows fix an order of evidence: flags that say something decide, then the provider name,
  // and with neither the type is unknown. CRYPT_IMPL_MIXED has both the hardware and the software
  // bit set, and its row expects the hardware side to win.
  const Case kCases[] = {
      {"CNG smart card", NCRYPT_IMPL_HARDWARE_FLAG | NCRYPT_IMPL_REMOVABLE_FLAG, MS_SMART_CARD_KEY_STORAGE_PROVIDER,
       SSLTipoCertificado::tpcA3},
      {"CNG software", NCRYPT_IMPL_SOFTWARE_FLAG, MS_KEY_STORAGE_PROVIDER, SSLTipoCertificado::tpcA1},
      {"token CSP, removable only", CRYPT_IMPL_REMOVABLE, L"SafeSign Standard Cryptographic Service Provider",
       SSLTipoCertificado::tpcA3},
      {"mixed CSP", CRYPT_IMPL_MIXED, L"Token CSP", SSLTipoCertificado::tpcA3},
      {"software CSP", CRYPT_IMPL_SOFTWARE, MS_ENHANCED_PROV_W, SSLTipoCertificado::tpcA1},
      {"smart card CSP, flags unreadable", std::nullopt, MS_SCARD_PROV_W, SSLTipoCertificado::tpcA3},
      {"unknown provider, flags unreadable", std::nullopt, L"Outro Provedor", SSLTipoCertificado::tpcDesconhecido},
      {"flags that say nothing", CRYPT_IMPL_UNKNOWN, L"Outro Provedor", SSLTipoCertificado::tpcDesconhecido},
  };
  for (const Case& c : kCases) {
    // Names the failing row, as the assertion line is the same for all of them.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TipoPorImplementacao(c.flags, c.provider), c.expected);
  }
}

TEST_F(CapiSourceTest, ThePickerStoreHoldsTheListedCertificatesWithTheirNames) {
  std::vector<StoreEntry> entries;
  for (const char* serial : {"0102", "00FF01", "7A"}) {
    StoreEntry e;
    // Just the certificate is moved out; its private key goes with the temporary, so these entries
    // have no key behind them.
    e.certificate = std::move(MakeSelfSigned(std::string("EMPRESA ") + serial, serial, 1024).certificate);
    e.numero_serie = NumeroSerieCertificado(e.certificate.get());
    e.friendly_name = std::string("Nome amigável ") + serial;
    entries.push_back(std::move(e));
  }
  CertStorePtr store = MemoryStoreOf(entries);
  // The dialog orders its rows itself; the store's own order is the
  // system's.
  std::vector<std::string> serials;
  const CERT_CONTEXT* c = nullptr;
  // Each call frees the context passed in, so the loop must not free it; leaving the loop early
  // would need a release.
  while ((c = CertEnumCertificatesInStore(store.get(), c)) != nullptr) {
    serials.push_back(NumeroSerieDe(c));
    DWORD size = 0;
    EXPECT_TRUE(CertGetCertificateContextProperty(c, CERT_FRIENDLY_NAME_PROP_ID, nullptr, &size));
  }
  // Sorting makes the comparison independent of store order. The order is that of text, not of
  // numbers: "00FF01" comes before "0102".
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(serials, (std::vector<std::string>{"00FF01", "0102", "7A"}));
}
}  // namespace
}  // namespace orvo
