#include "certificates/pkcs11_source.h"

#include <openssl/err.h>

#include "certificates/certificado_x509.h"
#include "certificates/certificate_holder.h"
#include "certificates/pkcs11_module.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

constexpr const char* kPinErrado = "O cartão não pode ser acessado porque o PIN errado foi apresentado.";

class Pkcs11Key : public KeyAccess {
 public:
  Pkcs11Key(std::shared_ptr<Pkcs11Module> module, PKCS11_SLOT* slot, PKCS11_CERT* cert,
            Pkcs11Module::PinQuestion question)
      : module_(std::move(module)), slot_(slot), cert_(cert), question_(std::move(question)) {}

  EvpPkeyPtr OpenKey(const SecureString& password) override {
    module_->Login(slot_, password, question_);
    PKCS11_KEY* key = module_->FindPrivateKey(slot_, cert_);
    if (key == nullptr) return nullptr;
    EvpPkeyPtr pkey(PKCS11_get_private_key(key));
    if (!pkey) ThrowOpenSSL("PKCS11_get_private_key");
    // The key keeps references into the module; hold it as long as the key.
    return pkey;
  }

 private:
  std::shared_ptr<Pkcs11Module> module_;
  PKCS11_SLOT* slot_;
  PKCS11_CERT* cert_;
  Pkcs11Module::PinQuestion question_;
};

std::string Text(const char* s) { return s != nullptr ? s : ""; }

Pkcs11Module::PinQuestion TokenQuestion(const std::string& token, const std::string& holder) {
  return {"PIN do token " + token, "Digite o PIN do token " + token + " para usar o certificado de " + holder + ".",
          "PIN incorreto. Digite de novo o PIN do token " + token + " (certificado de " + holder + ").",
          "PIN do certificado não informado", kPinErrado};
}

Pkcs11Module::PinQuestion DatabaseQuestion(const std::string& database, const std::string& holder) {
  return {
      "Senha da base " + database,
      "Digite a senha principal da base de certificados " + database + " para usar o certificado de " + holder + ".",
      "Senha incorreta. Digite de novo a senha principal da base de certificados " + database + " (certificado de " +
          holder + ").",
      "Senha da base de certificados não informada",
      "A senha da base de certificados " + database + " está incorreta."};
}

}  // namespace

Pkcs11Source::Pkcs11Source(std::string module_path) : module_path_(std::move(module_path)) {}

Pkcs11Source::Pkcs11Source(std::string module_path, std::string init_args, std::map<unsigned long, SlotName> slots)
    : module_path_(std::move(module_path)),
      init_args_(std::move(init_args)),
      databases_(true),
      slots_(std::move(slots)) {}

void Pkcs11Source::List(std::vector<StoreEntry>& out, std::vector<std::string>& warnings) {
  std::shared_ptr<Pkcs11Module> module = Pkcs11Module::Get(module_path_, init_args_);
  for (PKCS11_SLOT* slot : module->TokenSlots()) {
    const std::string label = Text(slot->token->label);
    SlotName name;
    if (databases_) {
      auto it = slots_.find(PKCS11_get_slotid_from_slot(slot));
      if (it == slots_.end()) continue;  // softokn's own service slot
      name = it->second;
    } else {
      name = {"Token " + label, "PKCS#11: " + label + " (" + module_path_ + ")"};
    }
    PKCS11_CERT* certs = nullptr;
    unsigned int count = 0;
    if (PKCS11_enumerate_certs(slot->token, &certs, &count) != 0) {
      ERR_clear_error();
      warnings.push_back((databases_ ? name.origem : "Token " + label + " (" + module_path_ + ")") +
                         ": certificados não puderam ser lidos");
      continue;
    }
    const SSLTipoCertificado tipo = module->Tipo(slot);
    const bool keys_hidden = slot->token->loginRequired && !module->IsLoggedIn(slot);
    for (unsigned int i = 0; i < count; ++i) {
      PKCS11_CERT* cert = &certs[i];
      if (cert->x509 == nullptr) continue;
      StoreEntry entry;
      entry.certificate.reset(X509_dup(cert->x509));
      if (!entry.certificate) ThrowOpenSSL("X509_dup");
      entry.numero_serie = NumeroSerieCertificado(entry.certificate.get());
      entry.friendly_name = Text(cert->label);
      entry.origem = name.origem;
      entry.origin = name.origin;
      entry.tipo = tipo;
      if (module->FindPrivateKey(slot, cert) != nullptr) {
        entry.has_private_key = true;
      } else if (!keys_hidden) {
        entry.has_private_key = false;
      }
      const std::string holder = HolderText(entry.certificate.get());
      entry.key_access = std::make_shared<Pkcs11Key>(
          module, slot, cert, databases_ ? DatabaseQuestion(name.origem, holder) : TokenQuestion(label, holder));
      out.push_back(std::move(entry));
    }
  }
}

}  // namespace orvo
