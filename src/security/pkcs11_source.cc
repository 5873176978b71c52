/*
 * Turns the certificates on a module's tokens into store entries and opens their private keys on
 * demand. List walks the token slots and gives each entry a Pkcs11Key that remembers the module,
 * slot and certificate. Listing never logs in; the login happens in OpenKey, when a key is needed.
 */
#include "security/pkcs11_source.h"

#include <openssl/err.h>

#include "security/certificado_x509.h"
#include "util/engine_exception.h"
#include "security/pkcs11_module.h"

namespace orvo {
namespace {

class Pkcs11Key : public KeyAccess {
 public:
  Pkcs11Key(std::shared_ptr<Pkcs11Module> module, PKCS11_SLOT* slot, PKCS11_CERT* cert)
      : module_(std::move(module)), slot_(slot), cert_(cert) {}

  // Login comes first because a token may hide its private keys until then. The result is null
  // when no key shares the certificate's id.
  EvpPkeyPtr OpenKey(const SecureString& password) override {
    module_->Login(slot_, password);
    PKCS11_KEY* key = module_->FindPrivateKey(slot_, cert_);
    if (key == nullptr) return nullptr;
    EvpPkeyPtr pkey(PKCS11_get_private_key(key));
    if (!pkey) ThrowOpenSSL("PKCS11_get_private_key");
    // The key keeps references into the module; hold it as long as the key.
    return pkey;
  }

 private:
  // Shared ownership keeps the module loaded, and with it the slot that the raw pointer below
  // refers to.
  std::shared_ptr<Pkcs11Module> module_;
  PKCS11_SLOT* slot_;
  PKCS11_CERT* cert_;
};

std::string Text(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

Pkcs11Source::Pkcs11Source(std::string module_path, std::string init_args, std::string origin_prefix)
    : module_path_(std::move(module_path)),
      init_args_(std::move(init_args)),
      origin_prefix_(std::move(origin_prefix)) {}

void Pkcs11Source::List(std::vector<StoreEntry>& out, std::vector<std::string>& warnings) {
  std::shared_ptr<Pkcs11Module> module = Pkcs11Module::Get(module_path_, init_args_);
  for (PKCS11_SLOT* slot : module->TokenSlots()) {
    PKCS11_CERT* certs = nullptr;
    unsigned int count = 0;
    // An unreadable token costs one warning, and the remaining tokens are still listed.
    if (PKCS11_enumerate_certs(slot->token, &certs, &count) != 0) {
      ERR_clear_error();
      warnings.push_back("Token " + Text(slot->token->label) + " (" + module_path_ +
                         "): certificados não puderam ser lidos");
      continue;
    }
    const SSLTipoCertificado tipo = module->Tipo(slot);
    // Before login, finding no key proves nothing on such a token, so has_private_key is set to
    // false only when the keys were visible.
    const bool keys_hidden = slot->token->loginRequired && !module->IsLoggedIn(slot);
    for (unsigned int i = 0; i < count; ++i) {
      PKCS11_CERT* cert = &certs[i];
      if (cert->x509 == nullptr) continue;
      StoreEntry entry;
      // A copy, because the original belongs to libp11's certificate list.
      entry.certificate.reset(X509_dup(cert->x509));
      if (!entry.certificate) ThrowOpenSSL("X509_dup");
      entry.numero_serie = NumeroSerieCertificado(entry.certificate.get());
      entry.friendly_name = Text(cert->label);
      entry.origin = origin_prefix_ + ": " + Text(slot->token->label) + " (" + module_path_ + ")";
      entry.tipo = tipo;
      if (module->FindPrivateKey(slot, cert) != nullptr) {
        entry.has_private_key = true;
      } else if (!keys_hidden) {
        entry.has_private_key = false;
      }
      entry.key_access = std::make_shared<Pkcs11Key>(module, slot, cert);
      out.push_back(std::move(entry));
    }
  }
}

}  // namespace orvo
