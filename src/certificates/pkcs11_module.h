// One PKCS#11 module (a token driver, the p11-kit proxy, NSS's softokn)
// loaded through libp11, once per process: unloading a second copy would
// finalize the module under the first. The module stays loaded, and its
// tokens stay logged in, until the process ends, so a PIN is asked at most
// once per command run whatever the number of signatures and TLS handshakes.
//
// Thread-safe: logins are serialised by the module's mutex.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <libp11.h>
#include <openssl/ui.h>

#include "certificates/ssl_types.h"
#include "platform/deleter.h"
#include "platform/secure_buffer.h"
#include "platform/shared_library.h"

namespace orvo {

// Releases the slot list libp11 enumerated for one context.
struct Pkcs11SlotRelease {
  PKCS11_CTX* ctx = nullptr;
  unsigned int count = 0;
  void operator()(PKCS11_SLOT* slots) const { PKCS11_release_all_slots(ctx, slots, count); }
};

class Pkcs11Module {
 public:
  // Get returns the process's instance of the module at path, loading it
  // with init_args (softokn needs them) on first use. Raises EngineException
  // when the module cannot be loaded, or when it is already loaded with other
  // init arguments.
  static std::shared_ptr<Pkcs11Module> Get(const std::string& path, const std::string& init_args = {});

  ~Pkcs11Module();
  Pkcs11Module(const Pkcs11Module&) = delete;
  Pkcs11Module& operator=(const Pkcs11Module&) = delete;

  const std::string& path() const { return path_; }

  // TokenSlots returns the slots that hold a token; the pointers live as long
  // as the module.
  std::vector<PKCS11_SLOT*> TokenSlots() const;

  // Tipo is tpcA3 when the slot says it is a hardware slot, tpcA1 when it
  // does not, tpcDesconhecido when the module cannot tell.
  SSLTipoCertificado Tipo(PKCS11_SLOT* slot) const;

  // IsLoggedIn tells whether the slot's token has a user session.
  bool IsLoggedIn(PKCS11_SLOT* slot) const;

  // The question shown when a token needs its PIN, and the errors that end
  // the run's use of the token.
  struct PinQuestion {
    std::string title;
    std::string text;        // first question: names the token and the certificate's holder
    std::string wrong_text;  // after a wrong PIN
    std::string cancelled;   // error of a cancelled question
    std::string wrong;       // error once the wrong PINs end the questions
  };

  // Login opens the token's user session unless it is open or the token
  // needs none: with pin when not empty, else with the PIN given earlier in
  // this run, else with the token's PIN pad, else by asking the user as
  // ObtainSecret does (at most once per run; a wrong PIN asked again a few
  // times, never when the token says that the next wrong PIN blocks it).
  // Raises EngineException with the program's texts for a wrong PIN, a
  // blocked token and a cancelled question, at once when the run already
  // refused this token.
  void Login(PKCS11_SLOT* slot, const SecureString& pin, const PinQuestion& question);

  // FindPrivateKey returns the private key paired with cert (same id), or
  // null; call after Login for tokens that hide their keys.
  PKCS11_KEY* FindPrivateKey(PKCS11_SLOT* slot, PKCS11_CERT* cert) const;

 private:
  Pkcs11Module(std::string path, std::string init_args);
  std::string SecretKey(PKCS11_SLOT* slot) const;
  // TokenFlags reads the token's current flags (CKF_USER_PIN_*); 0 when the
  // module cannot tell.
  unsigned long TokenFlags(PKCS11_SLOT* slot) const;
  static int UiReader(UI* ui, UI_STRING* uis);

  // Constant after construction. Members are released in the reverse order:
  // the slots, the loaded module, the context, the PIN reader, the library.
  std::string path_;
  std::string init_args_;
  std::unique_ptr<SharedLibrary> library_;  // the module's own handle, for slot flags; may be null
  void* function_list_ = nullptr;           // CK_FUNCTION_LIST_PTR of the module, from library_
  std::unique_ptr<UI_METHOD, Deleter<UI_destroy_method>> ui_method_;
  std::unique_ptr<PKCS11_CTX, Deleter<PKCS11_CTX_free>> ctx_;
  std::unique_ptr<PKCS11_CTX, Deleter<PKCS11_CTX_unload>> loaded_;  // ctx_ once the module is loaded
  std::unique_ptr<PKCS11_SLOT, Pkcs11SlotRelease> slots_;
  unsigned int slot_count_ = 0;

  mutable std::mutex mutex_;
  // Key of the last PIN used to log in: written under mutex_ by Login, read
  // by UiReader while libp11 signs (after that login, on the signing thread;
  // taking mutex_ there could deadlock inside a login).
  std::string last_login_secret_;
};

}  // namespace orvo
