/*
 * Makes throwaway RSA certificates in memory, packs them as PKCS#12 and checks signatures against
 * them. A SelfSigned carries certificate and key together, so it can go straight into Pkcs12Of,
 * while VerifiesWith needs just the certificate. OpenSSL calls that fail throw through Check with
 * the library's error text, but a signature that does not match is a plain false.
 */
#include "certificates/test_certificate.h"

#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

namespace orvo::testing {
namespace {

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + OpenSSLErrorText());
}

}  // namespace

SelfSigned MakeSelfSigned(const std::string& cn, const std::string& serial_hex, int bits) {
  SelfSigned out;
  out.key.reset(EVP_RSA_gen(static_cast<unsigned int>(bits)));
  Check(out.key != nullptr, "EVP_RSA_gen");
  out.certificate.reset(X509_new());
  X509* x = out.certificate.get();
  Check(x != nullptr, "X509_new");
  BIGNUM* serial = nullptr;
  Check(BN_hex2bn(&serial, serial_hex.c_str()) != 0, "BN_hex2bn");
  std::unique_ptr<BIGNUM, Deleter<BN_free>> serial_owner(serial);
  Check(BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x)) != nullptr, "BN_to_ASN1_INTEGER");
  // This is the certificate's own name object, so entries added here land in the certificate
  // directly.
  X509_NAME* name = X509_get_subject_name(x);
  Check(X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("BR"), -1, -1, 0) ==
                1 &&
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()),
                                       -1, -1, 0) == 1,
        "X509_NAME_add_entry_by_txt");
  // Version 2 is the encoded value of X.509 v3. X509_sign comes last because the signature covers
  // the fields set before it.
  Check(X509_set_version(x, 2) == 1 && X509_set_issuer_name(x, name) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(x), -86400) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(x), 365L * 86400) != nullptr && X509_set_pubkey(x, out.key.get()) == 1 &&
            X509_sign(x, out.key.get(), EVP_sha256()) > 0,
        "X509_sign");
  return out;
}

std::string Pkcs12Of(const SelfSigned& cert, const std::string& password, const std::string& friendly_name) {
  // AES and SHA-256 (OpenSSL 3's defaults) are what current Windows imports.
  Pkcs12Ptr p12(PKCS12_create(password.c_str(), friendly_name.c_str(), cert.key.get(), cert.certificate.get(), nullptr,
                              0, 0, 0, 0, 0));
  Check(p12 != nullptr, "PKCS12_create");
  unsigned char* der = nullptr;
  const int len = i2d_PKCS12(p12.get(), &der);
  Check(len > 0, "i2d_PKCS12");
  return OpenSSLBufferToString(der, len);
}

bool VerifiesWith(X509* certificate, const EVP_MD* md, const std::string& data, const std::string& signature) {
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  // pctx belongs to ctx and is filled in by the init call, so the padding can only be set after
  // it.
  Check(ctx && EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, X509_get0_pubkey(certificate)) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1,
        "EVP_DigestVerifyInit");
  const int rc = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                  reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // A failed verification leaves entries in OpenSSL's error queue, which would otherwise surface
  // in the text of a later Check.
  ERR_clear_error();
  return rc == 1;
}

}  // namespace orvo::testing
