// Opening PKCS#12 (PFX) content: the certificate with its private key (A1),
// and the extra certificates of the chain.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "certificates/openssl_util.h"
#include "platform/secure_buffer.h"

namespace orvo {

struct Pkcs12Content {
  X509Ptr certificate;  // the certificate of the key, else the first one
  EvpPkeyPtr key;       // null when the file holds no key
  std::vector<X509Ptr> chain;
  std::string friendly_name;  // the certificate's friendlyName attribute
};

enum class Pkcs12PasswordCheck { kRight, kWrong, kNotPkcs12 };

// CheckPkcs12Password tells whether password opens der (a file without a
// MAC accepts any password).
Pkcs12PasswordCheck CheckPkcs12Password(std::string_view der, const SecureString& password);

// OpenPkcs12 parses der with password. Raises EngineException with the
// program's texts: "PFXDataToCertContextWinApi: DadosPFX informado não são
// válidos", "... Senha informada está errada", and the OpenSSL failure.
Pkcs12Content OpenPkcs12(std::string_view der, const SecureString& password);

// CreatePkcs12 packs cert and key, protected by password.
std::string CreatePkcs12(X509* cert, EVP_PKEY* key, const SecureString& password, const std::string& friendly_name);

}  // namespace orvo
