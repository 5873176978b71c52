/*
 * Builds RSA key pairs and X.509 certificates in memory with OpenSSL and hands them out as PEM,
 * DER or PKCS#12 strings. The TestPki constructor makes a self-signed CA through Build, and Issue
 * runs the same function with that CA as issuer, so both kinds of certificate share one path: key,
 * serial, names, validity, extensions, signature. Pkcs12 then packs a finished certificate
 * together with the CA. OpenSSL failures that are checked go through FailWithOpenSslError, which
 * throws after emptying the error queue.
 */
#include "support/test_pki.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace orvo::testing {
namespace {

using BnPtr = std::unique_ptr<BIGNUM, orvo::Deleter<BN_free>>;
using BioPtr = std::unique_ptr<BIO, orvo::Deleter<BIO_free_all>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, orvo::Deleter<X509_EXTENSION_free>>;
using P12Ptr = std::unique_ptr<PKCS12, orvo::Deleter<PKCS12_free>>;

[[noreturn]] void Fail(const std::string& what) { FailWithOpenSslError(what); }

// The data pointer refers to memory the BIO owns, so the text is copied into the string before the
// caller's BioPtr frees it.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

TestKeyPtr NewRsaKey(int bits) {
  TestKeyPtr key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
  if (!key) Fail("EVP_RSA_gen");
  return key;
}

// The value is parsed from its text alone, with no configuration database; a "critical," prefix
// sets the critical flag. X509_add_ext stores a copy at the end of the list (-1), so ext still
// frees its own object.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtPtr ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  if (!ext || X509_add_ext(cert, ext.get(), -1) != 1) Fail("extension " + value);
}

std::string RandomSerialHex() {
  unsigned char b[8];
  RAND_bytes(b, sizeof b);
  // The remainder is 0x00 to 0x5F, so the first byte lands in 0x10 to 0x6F: 0xFF gives 0x3F and
  // becomes 0x4F. The text therefore has 16 digits with no leading zero.
  b[0] = static_cast<unsigned char>(0x10 + (b[0] % 0x60));  // positive, no sign byte
  static const char* kHex = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : b) {
    s += kHex[c >> 4];
    s += kHex[c & 15];
  }
  return s;
}

// The DER content of a positive serial: a 00 byte in front when the top bit
// of the first byte is set.
std::string SerialText(std::string hex) {
  while (hex.size() > 2 && hex.compare(0, 2, "00") == 0) hex.erase(0, 2);
  // Whole leading zero bytes are gone by now, and an odd digit count is padded to full bytes:
  // "001" became "1" and turns into "01". Letter case stays as given.
  if (hex.size() % 2 != 0) hex = "0" + hex;
  const int first = std::stoi(hex.substr(0, 2), nullptr, 16);
  // "80" becomes "0080", while "7F00012A" is returned unchanged.
  return first >= 0x80 ? "00" + hex : hex;
}

TestCert Build(const CertRequest& pedido, const TestCert* issuer, bool ca) {
  TestCert out;
  out.key = NewRsaKey(pedido.bits);
  out.cert.reset(X509_new());
  X509* cert = out.cert.get();
  X509_set_version(cert, 2);

  // One string feeds both the certificate and serial_text; drawing a random serial twice would
  // make them disagree.
  const std::string serial_hex = pedido.serial_hex.empty() ? RandomSerialHex() : pedido.serial_hex;
  BIGNUM* bn_raw = nullptr;
  if (BN_hex2bn(&bn_raw, serial_hex.c_str()) == 0) Fail("serial " + serial_hex);
  BnPtr bn(bn_raw);
  if (BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(cert)) == nullptr) Fail("serial");
  out.serial_text = SerialText(serial_hex);

  X509_NAME* name = X509_get_subject_name(cert);
  for (const auto& [field, value] : pedido.subject) {
    if (X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) != 1) {
      Fail("subject " + field);
    }
  }
  if (!pedido.cn.empty() &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(pedido.cn.c_str()),
                                 -1, -1, 0) != 1) {
    Fail("CN");
  }
  // A self-signed certificate copies its own subject as issuer, so this must come after the
  // subject entries and the CN are in place.
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer->cert.get()) : name);
  // Zero means "not given", so the Unix epoch itself cannot be asked for as an absolute time; the
  // offset from now applies instead.
  if (pedido.not_before_at != 0) {
    ASN1_TIME_set(X509_getm_notBefore(cert), static_cast<time_t>(pedido.not_before_at));
  } else {
    X509_gmtime_adj(X509_getm_notBefore(cert), pedido.not_before);
  }
  if (pedido.not_after_at != 0) {
    ASN1_TIME_set(X509_getm_notAfter(cert), static_cast<time_t>(pedido.not_after_at));
  } else {
    X509_gmtime_adj(X509_getm_notAfter(cert), pedido.not_after);
  }
  X509_set_pubkey(cert, out.key.get());

  X509* issuer_cert = issuer != nullptr ? issuer->cert.get() : cert;
  if (ca) {
    AddExtension(cert, issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, issuer_cert, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, issuer_cert, NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment");
  }
  if (!pedido.other_names.empty()) {
    std::string san;
    for (const auto& [oid, value] : pedido.other_names) {
      if (!san.empty()) san += ",";
      // Entries are joined by commas, as in "otherName:2.16.76.1.3.3;OCTETSTRING:11222333000181",
      // and OpenSSL splits the list at commas, so a value must not contain one.
      san += "otherName:" + oid + ";" + value;
    }
    AddExtension(cert, issuer_cert, NID_subject_alt_name, san);
  }
  EVP_PKEY* signing_key = issuer != nullptr ? issuer->key.get() : out.key.get();
  // Signing comes last because the signature covers the names, dates, key and extensions; a field
  // changed afterwards would no longer match it.
  if (X509_sign(cert, signing_key, EVP_sha256()) <= 0) Fail("X509_sign");
  return out;
}

OSSL_PROVIDER* g_default_provider = nullptr;
OSSL_PROVIDER* g_legacy_provider = nullptr;

void UnloadProviders() {
  if (g_legacy_provider != nullptr) OSSL_PROVIDER_unload(g_legacy_provider);
  if (g_default_provider != nullptr) OSSL_PROVIDER_unload(g_default_provider);
}

// Legacy ciphers (RC2, 3DES) for old-style PKCS#12 files; unloaded at exit so
// sanitizer runs see no leak.
void EnsureLegacyProvider() {
  // The static initialiser runs once per process. The default provider is loaded by name because
  // loading another provider explicitly turns off OpenSSL's automatic fallback to it. Clearing the
  // queue keeps a failed load from being reported as the cause of a later, unrelated error.
  static bool loaded = [] {
    g_default_provider = OSSL_PROVIDER_load(nullptr, "default");
    g_legacy_provider = OSSL_PROVIDER_load(nullptr, "legacy");
    ERR_clear_error();
    std::atexit(UnloadProviders);
    return true;
  }();
  (void)loaded;
}

}  // namespace

void FailWithOpenSslError(const std::string& what) {
  char buf[256] = {};
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  ERR_clear_error();
  throw std::runtime_error("test PKI: " + what + ": " + buf);
}

std::string TestCert::CertPem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert.get());
  return BioText(bio.get());
}

std::string TestCert::CertDer() const {
  // Given a null pointer, i2d_X509 allocates the buffer itself, so it is copied and then released
  // with OPENSSL_free.
  unsigned char* der = nullptr;
  int len = i2d_X509(cert.get(), &der);
  if (len < 0) Fail("i2d_X509");
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

std::string TestCert::KeyPem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // The null cipher and password arguments leave the private key unencrypted in the PEM text.
  PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return BioText(bio.get());
}

std::string TestCert::PublicKeyPem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PUBKEY(bio.get(), key.get());
  return BioText(bio.get());
}

TestPki::TestPki() {
  CertRequest pedido;
  pedido.subject = {{"C", "BR"}, {"O", "ICP-Brasil"}, {"OU", "Secretaria da Receita Federal do Brasil - RFB"}};
  pedido.cn = "AC TESTE RFB v5";
  // Ten years of 365 days either side of now, 315360000 seconds each way, which encloses the
  // default validity of an issued certificate (one day back, 365 days ahead).
  pedido.not_before = -10L * 365 * 86400;
  pedido.not_after = 10L * 365 * 86400;
  ca_ = Build(pedido, nullptr, true);
}

TestCert TestPki::Issue(const CertRequest& pedido) const { return Build(pedido, &ca_, false); }

std::string TestPki::Pkcs12(const TestCert& cert, const std::string& password, Pkcs12Cipher cipher, bool without_key,
                            const std::string& friendly_name) const {
  int key_nid = 0, cert_nid = 0;  // 0: OpenSSL's defaults (AES-256, PBKDF2)
  if (cipher != Pkcs12Cipher::kModern) {
    EnsureLegacyProvider();
    key_nid = NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
    cert_nid = cipher == Pkcs12Cipher::kRc2 ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_pbe_WithSHA1And3_Key_TripleDES_CBC;
  }
  // The stack only borrows the CA certificate: sk_X509_push takes no reference and sk_X509_free
  // releases the stack alone, so ca_ stays valid. It is freed before the result is checked so that
  // a throw does not leak it.
  STACK_OF(X509)* chain = sk_X509_new_null();
  sk_X509_push(chain, ca_.cert.get());
  P12Ptr p12(PKCS12_create(password.c_str(), friendly_name.c_str(), without_key ? nullptr : cert.key.get(),
                           cert.cert.get(), chain, key_nid, cert_nid, 0, 0, 0));
  sk_X509_free(chain);
  if (!p12) Fail("PKCS12_create");
  unsigned char* der = nullptr;
  int len = i2d_PKCS12(p12.get(), &der);
  if (len < 0) Fail("i2d_PKCS12");
  std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(len));
  OPENSSL_free(der);
  return out;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.close();
  // This replaces the whole mode, so a caller that needs an execute bit must set it after
  // WriteFile returns.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace orvo::testing
