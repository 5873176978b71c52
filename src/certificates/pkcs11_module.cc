#include "certificates/pkcs11_module.h"

#include <cstring>
#include <map>
#include <optional>

#include <openssl/err.h>
#include <openssl/ui.h>
#include <p11-kit/pkcs11.h>

#include "certificates/openssl_util.h"
#include "certificates/secret_prompt.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

constexpr const char* kPinErrado = "O cartão não pode ser acessado porque o PIN errado foi apresentado.";
constexpr const char* kPinBloqueado =
    "O cartão não pode ser acessado porque o número máximo de tentativas de entrada de PIN foi atingido";

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Pkcs11Module>> modules;  // guarded by mutex
};

// The registry is never destroyed: module libraries tear themselves down in
// their own exit handlers, which run before a static destructor here would,
// so unloading at exit would call into finished modules. Everything stays
// reachable until the process ends.
Registry& Modules() {
  static Registry* registry = new Registry;
  return *registry;
}

// The PKCS#11 return value libp11 left as the reason of its last error.
unsigned long LastCkr() {
  const unsigned long e = ERR_peek_last_error();
  return e != 0 && ERR_GET_LIB(e) == ERR_get_CKR_code() ? static_cast<unsigned long>(ERR_GET_REASON(e)) : 0;
}

}  // namespace

std::shared_ptr<Pkcs11Module> Pkcs11Module::Get(const std::string& path, const std::string& init_args) {
  Registry& r = Modules();
  std::lock_guard lock(r.mutex);
  auto it = r.modules.find(path);
  if (it != r.modules.end()) {
    if (it->second->init_args_ != init_args) {
      throw EngineException("Módulo PKCS#11 " + path + " já foi carregado com outra configuração");
    }
    return it->second;
  }
  std::shared_ptr<Pkcs11Module> module(new Pkcs11Module(path, init_args));
  r.modules.emplace(path, module);
  return module;
}

Pkcs11Module::Pkcs11Module(std::string path, std::string init_args)
    : path_(std::move(path)), init_args_(std::move(init_args)) {
  ctx_.reset(PKCS11_CTX_new());
  if (ctx_ == nullptr) ThrowOpenSSL("PKCS11_CTX_new");
  if (!init_args_.empty()) PKCS11_CTX_init_args(ctx_.get(), init_args_.c_str());
  if (PKCS11_CTX_load(ctx_.get(), path_.c_str()) != 0) {
    const std::string detail = OpenSSLErrorText();
    throw EngineException("Módulo PKCS#11 " + path_ + " não pode ser carregado: " + detail);
  }
  loaded_.reset(ctx_.get());
  // Some modules leave unrelated entries in the error queue when they start.
  ERR_clear_error();
  PKCS11_SLOT* slots = nullptr;
  if (PKCS11_enumerate_slots(ctx_.get(), &slots, &slot_count_) != 0) {
    // A module without slots answers with an error; it simply has no tokens.
    slots = nullptr;
    slot_count_ = 0;
    ERR_clear_error();
  }
  slots_ = std::unique_ptr<PKCS11_SLOT, Pkcs11SlotRelease>(slots, Pkcs11SlotRelease{ctx_.get(), slot_count_});
  ui_method_.reset(UI_create_method("native.app.orvo PIN"));
  if (ui_method_ == nullptr) ThrowOpenSSL("UI_create_method");
  UI_method_set_reader(ui_method_.get(), &Pkcs11Module::UiReader);
  PKCS11_set_ui_method(ctx_.get(), ui_method_.get(), this);

  library_ = SharedLibrary::FindLoaded(path_);
  if (library_ != nullptr) {
    auto get_list = reinterpret_cast<CK_C_GetFunctionList>(library_->Symbol("C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR list = nullptr;
    if (get_list != nullptr && get_list(&list) == CKR_OK) function_list_ = list;
  }
}

Pkcs11Module::~Pkcs11Module() = default;

std::vector<PKCS11_SLOT*> Pkcs11Module::TokenSlots() const {
  std::vector<PKCS11_SLOT*> out;
  for (unsigned int i = 0; i < slot_count_; ++i) {
    PKCS11_SLOT* slot = &slots_.get()[i];
    if (slot->token != nullptr && slot->token->initialized) out.push_back(slot);
  }
  return out;
}

SSLTipoCertificado Pkcs11Module::Tipo(PKCS11_SLOT* slot) const {
  std::lock_guard lock(mutex_);
  if (function_list_ == nullptr) return SSLTipoCertificado::tpcDesconhecido;
  auto* list = static_cast<CK_FUNCTION_LIST_PTR>(function_list_);
  CK_SLOT_INFO info;
  std::memset(&info, 0, sizeof info);
  const CK_SLOT_ID id = PKCS11_get_slotid_from_slot(slot);
  CK_RV rv = list->C_GetSlotInfo(id, &info);
  if (rv == CKR_CRYPTOKI_NOT_INITIALIZED) {
    // The p11-kit proxy hands each caller its own instance; initialise ours
    // (it stays initialised, like the module, until the process ends).
    if (list->C_Initialize(nullptr) == CKR_OK) rv = list->C_GetSlotInfo(id, &info);
  }
  if (rv != CKR_OK) return SSLTipoCertificado::tpcDesconhecido;
  return (info.flags & CKF_HW_SLOT) != 0 ? SSLTipoCertificado::tpcA3 : SSLTipoCertificado::tpcA1;
}

bool Pkcs11Module::IsLoggedIn(PKCS11_SLOT* slot) const {
  int logged = 0;
  if (PKCS11_is_logged_in(slot, 0, &logged) != 0) {
    ERR_clear_error();
    return false;
  }
  return logged != 0;
}

std::string Pkcs11Module::SecretKey(PKCS11_SLOT* slot) const {
  const PKCS11_TOKEN* t = slot->token;
  return "pkcs11:" + path_ + ":" + (t->serialnr ? t->serialnr : "") + ":" + (t->label ? t->label : "");
}

unsigned long Pkcs11Module::TokenFlags(PKCS11_SLOT* slot) const {
  if (function_list_ == nullptr) return 0;
  auto* list = static_cast<CK_FUNCTION_LIST_PTR>(function_list_);
  CK_TOKEN_INFO info;
  std::memset(&info, 0, sizeof info);
  const CK_SLOT_ID id = PKCS11_get_slotid_from_slot(slot);
  CK_RV rv = list->C_GetTokenInfo(id, &info);
  if (rv == CKR_CRYPTOKI_NOT_INITIALIZED && list->C_Initialize(nullptr) == CKR_OK) rv = list->C_GetTokenInfo(id, &info);
  return rv == CKR_OK ? info.flags : 0;
}

void Pkcs11Module::Login(PKCS11_SLOT* slot, const SecureString& pin, const PinQuestion& question) {
  std::lock_guard lock(mutex_);
  PKCS11_TOKEN* token = slot->token;
  if (token == nullptr) throw EngineException("Token PKCS#11 não encontrado");
  if (IsLoggedIn(slot) || !token->loginRequired) return;
  const std::string key = SecretKey(slot);
  if (auto refused = RefusedSecret(key)) throw EngineException(*refused);
  if (token->userPinLocked || (TokenFlags(slot) & CKF_USER_PIN_LOCKED) != 0) {
    RefuseSecret(key, kPinBloqueado);
    throw EngineException(kPinBloqueado);
  }

  // One login with pin (null: the reader's PIN pad). True when it opened the
  // session, false for a wrong PIN; every other failure ends the run's use
  // of the token.
  auto login = [&](const char* pin_text) {
    ERR_clear_error();
    if (PKCS11_login(slot, 0, pin_text) == 0) return true;
    const unsigned long ckr = LastCkr();
    ERR_clear_error();
    if (ckr == CKR_USER_ALREADY_LOGGED_IN) return true;
    if (ckr == CKR_PIN_INCORRECT || ckr == CKR_PIN_INVALID || ckr == CKR_PIN_LEN_RANGE) return false;
    const std::string error = ckr == CKR_PIN_LOCKED ? std::string(kPinBloqueado)
                                                    : "Falha ao Definir PIN do Certificado. Erro: " +
                                                          HexCode(static_cast<std::uint32_t>(ckr));
    RefuseSecret(key, error);
    throw EngineException(error);
  };

  if (!pin.empty()) {
    // The configured Senha: presented once, never kept.
    if (!login(pin.c_str())) throw EngineException(kPinErrado);
    return;
  }
  if (token->secureLogin && !CachedSecret(key)) {
    // The PIN is typed on the reader's own pad.
    if (!login(nullptr)) {
      RefuseSecret(key, question.wrong);
      throw EngineException(question.wrong);
    }
    return;
  }

  SecretRequest request{key, question.title, question.text, question.wrong_text, question.cancelled, question.wrong};
  const unsigned long flags = TokenFlags(slot);
  if ((flags & CKF_USER_PIN_FINAL_TRY) != 0) {
    request.text += "\nAtenção: o token bloqueia o PIN se este estiver errado.";
  }
  ObtainSecret(
      request,
      [&](const SecureString& secret) {
        if (!login(secret.c_str())) return false;
        last_login_secret_ = key;
        return true;
      },
      [&]() -> std::optional<std::string> {
        // A token one wrong PIN away from blocking is not asked again: the
        // user checks the PIN first.
        const unsigned long now = TokenFlags(slot);
        if ((now & CKF_USER_PIN_LOCKED) != 0) return std::string(kPinBloqueado);
        if ((now & CKF_USER_PIN_FINAL_TRY) == 0) return std::nullopt;
        return question.wrong + " O token bloqueia o PIN no próximo erro: confira o PIN antes de tentar de novo.";
      });
}

PKCS11_KEY* Pkcs11Module::FindPrivateKey(PKCS11_SLOT* slot, PKCS11_CERT* cert) const {
  PKCS11_KEY* keys = nullptr;
  unsigned int count = 0;
  if (PKCS11_enumerate_keys(slot->token, &keys, &count) != 0) {
    ERR_clear_error();
    return nullptr;
  }
  for (unsigned int i = 0; i < count; ++i) {
    if (keys[i].id_len == cert->id_len && cert->id_len > 0 && std::memcmp(keys[i].id, cert->id, cert->id_len) == 0) {
      return &keys[i];
    }
  }
  return nullptr;
}

// Answers libp11's request for the PIN of a key that wants it for every
// signature, with the PIN of the run's login.
int Pkcs11Module::UiReader(UI* ui, UI_STRING* uis) {
  const UI_string_types type = UI_get_string_type(uis);
  if (type != UIT_PROMPT && type != UIT_VERIFY) return 1;
  auto* self = static_cast<Pkcs11Module*>(UI_get0_user_data(ui));
  if (self == nullptr || self->last_login_secret_.empty()) return 0;
  std::optional<SecureString> pin = CachedSecret(self->last_login_secret_);
  if (!pin) return 0;
  return UI_set_result(ui, uis, pin->c_str()) == 0 ? 1 : 0;
}

}  // namespace orvo
