#include "certificates/pkcs12_file.h"

#include <openssl/err.h>

#include "util/engine_exception.h"

namespace orvo {
namespace {

// The CryptoAPI function name in these texts is kept on purpose: they are the
// program's own messages, which the HR page and users match on.
constexpr const char* kInvalidos = "PFXDataToCertContextWinApi: DadosPFX informado não são válidos";
constexpr const char* kSenhaErrada = "PFXDataToCertContextWinApi: Senha informada está errada";

Pkcs12Ptr Parse(std::string_view der) {
  EnsureOpenSSLProviders();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(der.size())));
  if (!p12) ERR_clear_error();
  return p12;
}

bool MacMatches(PKCS12* p12, const SecureString& password) {
  if (!PKCS12_mac_present(p12)) return true;
  if (PKCS12_verify_mac(p12, password.c_str(), static_cast<int>(password.view().size())) == 1) return true;
  // An empty password may have been encoded as no password at all.
  if (password.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1) return true;
  ERR_clear_error();
  return false;
}

}  // namespace

Pkcs12PasswordCheck CheckPkcs12Password(std::string_view der, const SecureString& password) {
  Pkcs12Ptr p12 = Parse(der);
  if (!p12) return Pkcs12PasswordCheck::kNotPkcs12;
  return MacMatches(p12.get(), password) ? Pkcs12PasswordCheck::kRight : Pkcs12PasswordCheck::kWrong;
}

Pkcs12Content OpenPkcs12(std::string_view der, const SecureString& password) {
  Pkcs12Ptr p12 = Parse(der);
  if (!p12) throw EngineException(kInvalidos);
  if (!MacMatches(p12.get(), password)) throw EngineException(kSenhaErrada);

  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* ca = nullptr;
  if (PKCS12_parse(p12.get(), password.c_str(), &key, &cert, &ca) != 1) ThrowOpenSSL("PKCS12_parse");

  Pkcs12Content content;
  content.key.reset(key);
  content.certificate.reset(cert);
  const X509StackPtr chain(ca);
  while (chain != nullptr && sk_X509_num(chain.get()) > 0) content.chain.emplace_back(sk_X509_shift(chain.get()));
  if (!content.certificate && !content.chain.empty()) {
    content.certificate = std::move(content.chain.front());
    content.chain.erase(content.chain.begin());
  }
  if (!content.certificate) throw EngineException(kInvalidos);
  int len = 0;
  if (unsigned char* alias = X509_alias_get0(content.certificate.get(), &len); alias != nullptr && len > 0) {
    content.friendly_name.assign(reinterpret_cast<char*>(alias), static_cast<std::size_t>(len));
  }
  ERR_clear_error();
  return content;
}

std::string CreatePkcs12(X509* cert, EVP_PKEY* key, const SecureString& password, const std::string& friendly_name) {
  Pkcs12Ptr p12(PKCS12_create(password.c_str(), friendly_name.empty() ? nullptr : friendly_name.c_str(), key, cert,
                              nullptr, 0, 0, 0, 0, 0));
  if (!p12) ThrowOpenSSL("PKCS12_create");
  unsigned char* der = nullptr;
  const int len = i2d_PKCS12(p12.get(), &der);
  std::string out = OpenSSLBufferToString(der, len);
  if (len < 0) ThrowOpenSSL("i2d_PKCS12");
  return out;
}

}  // namespace orvo
