// RSA_METHOD is the way OpenSSL 3 still offers to put a key it does not hold
// behind an EVP_PKEY (a key with its own method is "foreign" and signs
// through that method); the provider interface would need a whole provider.
// Defined before any OpenSSL header.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "certificates/external_rsa_key.h"

#include <algorithm>

#include <openssl/err.h>
#include <openssl/rsa.h>

namespace orvo {
namespace {

using RsaPtr = std::unique_ptr<RSA, Deleter<RSA_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

DigestSigner* SignerOf(const RSA* rsa) { return static_cast<DigestSigner*>(RSA_get_app_data(rsa)); }

int Sign(int type, const unsigned char* m, unsigned int m_len, unsigned char* sigret, unsigned int* siglen,
         const RSA* rsa) {
  DigestSigner* signer = SignerOf(rsa);
  if (signer == nullptr) {
    ERR_raise_data(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, "chave externa sem assinador");
    return 0;
  }
  try {
    const std::string sig = signer->Sign(type, std::string_view(reinterpret_cast<const char*>(m), m_len));
    if (sig.size() > static_cast<std::size_t>(RSA_size(rsa))) {
      ERR_raise_data(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE, "assinatura maior que a chave");
      return 0;
    }
    // A signature shorter than the modulus lost its leading zero bytes.
    const std::size_t pad = static_cast<std::size_t>(RSA_size(rsa)) - sig.size();
    std::fill(sigret, sigret + pad, 0);
    std::copy(sig.begin(), sig.end(), sigret + pad);
    *siglen = static_cast<unsigned int>(RSA_size(rsa));
    return 1;
  } catch (const ExternalKeyError& e) {
    // A system error keeps all 31 low bits; key store codes have the high
    // bit set already (HRESULT), which is the system error's flag.
    ERR_raise_data(ERR_LIB_SYS, static_cast<int>(e.code() & ERR_SYSTEM_MASK), "%s", e.what());
  } catch (const std::exception& e) {
    ERR_raise_data(ERR_LIB_RSA, ERR_R_OPERATION_FAIL, "%s", e.what());
  }
  return 0;
}

// Raw private operations (no padding, other paddings) need the key's bytes.
int RefusePrivate(int, const unsigned char*, unsigned char*, RSA*, int) {
  ERR_raise_data(ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE, "chave externa assina só PKCS#1 v1.5 com digest");
  return -1;
}

int Finish(RSA* rsa) {
  std::unique_ptr<DigestSigner> owned(SignerOf(rsa));
  RSA_set_app_data(rsa, nullptr);
  return 1;
}

// One method for every external key of the process; never freed, as keys
// may live until exit.
const RSA_METHOD* Method() {
  static RSA_METHOD* method = [] {
    RSA_METHOD* m = RSA_meth_dup(RSA_PKCS1_OpenSSL());
    if (m == nullptr) return m;
    RSA_meth_set1_name(m, "native.app.orvo external key");
    RSA_meth_set_flags(m, RSA_meth_get_flags(m) | RSA_FLAG_EXT_PKEY);
    RSA_meth_set_sign(m, &Sign);
    RSA_meth_set_priv_enc(m, &RefusePrivate);
    RSA_meth_set_priv_dec(m, &RefusePrivate);
    RSA_meth_set_finish(m, &Finish);
    return m;
  }();
  return method;
}

}  // namespace

EvpPkeyPtr ExternalRsaKey(X509* certificate, std::unique_ptr<DigestSigner> signer) {
  const RSA* pub = EVP_PKEY_get0_RSA(X509_get0_pubkey(certificate));
  if (pub == nullptr) {
    ERR_clear_error();
    throw EngineException("A chave privada do certificado não é RSA");
  }
  const RSA_METHOD* method = Method();
  if (method == nullptr) ThrowOpenSSL("RSA_meth_dup");
  RsaPtr rsa(RSA_new());
  if (!rsa || RSA_set_method(rsa.get(), method) != 1) ThrowOpenSSL("RSA_set_method");
  BignumPtr n(BN_dup(RSA_get0_n(pub)));
  BignumPtr e(BN_dup(RSA_get0_e(pub)));
  if (!n || !e || RSA_set0_key(rsa.get(), n.get(), e.get(), nullptr) != 1) ThrowOpenSSL("RSA_set0_key");
  (void)n.release();  // the RSA owns n and e now
  (void)e.release();
  // From here the RSA owns the signer: Finish frees it with the key.
  RSA_set_app_data(rsa.get(), signer.release());
  EvpPkeyPtr pkey(EVP_PKEY_new());
  if (!pkey || EVP_PKEY_assign_RSA(pkey.get(), rsa.get()) != 1) ThrowOpenSSL("EVP_PKEY_assign_RSA");
  (void)rsa.release();  // the key owns the RSA now
  return pkey;
}

}  // namespace orvo
