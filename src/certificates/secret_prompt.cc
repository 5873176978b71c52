#include "certificates/secret_prompt.h"

#include <map>
#include <mutex>

#include "certificates/certificate_settings.h"
#include "certificates/dialog.h"
#include "platform/settings.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

class SecretCache {
 public:
  ~SecretCache() { Clear(); }
  std::optional<SecureString> Get(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(key);
    if (it == secrets_.end()) return std::nullopt;
    return it->second.Clone();
  }
  void Put(const std::string& key, const SecureString& secret) {
    std::lock_guard lock(mutex_);
    secrets_[key] = secret.Clone();
  }
  void Erase(const std::string& key) {
    std::lock_guard lock(mutex_);
    secrets_.erase(key);
  }
  std::optional<std::string> Refused(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = refused_.find(key);
    if (it == refused_.end()) return std::nullopt;
    return it->second;
  }
  void Refuse(const std::string& key, const std::string& error) {
    std::lock_guard lock(mutex_);
    refused_[key] = error;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    secrets_.clear();  // each SecureString wipes itself
    refused_.clear();
  }
  // Held while one secret is asked and tried, so two threads needing the
  // same key show one dialog, and the second finds the answer kept.
  std::mutex& QuestionMutex() { return question_mutex_; }

 private:
  std::mutex mutex_;
  std::map<std::string, SecureString> secrets_;  // guarded by mutex_
  std::map<std::string, std::string> refused_;   // guarded by mutex_
  std::mutex question_mutex_;
};

SecretCache& Cache() {
  static SecretCache cache;
  return cache;
}

// Removes one trailing line break (the askpass convention ends the secret
// with a newline) without copying the secret.
SecureString WithoutNewline(SecureString out) {
  std::string_view v = out.view();
  std::size_t n = v.size();
  if (n > 0 && v[n - 1] == '\n') --n;
  if (n > 0 && v[n - 1] == '\r') --n;
  if (n == v.size()) return out;
  return SecureString(std::string(v.substr(0, n)));
}

}  // namespace

std::optional<SecureString> AskSecret(const std::string& title, const std::string& text) {
  std::vector<std::string> argv;
  if (auto askpass = settings::Get(settings::kAskpass)) {
    argv = {*askpass, text};
  } else {
    argv = {"zenity",
            "--entry",
            "--hide-text",
            "--title=" + title,
            "--text=" + EntryDialogText(text),
            "--ok-label=OK",
            "--cancel-label=Cancelar",
            "--width=520"};
  }
  ProcessResult r = RunDialog(argv, "o pedido de senha");
  if (r.exit_code != 0) return std::nullopt;
  return WithoutNewline(std::move(r.out));
}

void ObtainSecret(const SecretRequest& request, const SecretAttempt& attempt, const StopAsking& stop_asking) {
  SecretCache& cache = Cache();
  std::lock_guard question(cache.QuestionMutex());
  if (auto refused = cache.Refused(request.key)) throw EngineException(*refused);
  if (auto kept = cache.Get(request.key)) {
    // An answer that opened the key earlier in this run.
    if (attempt(*kept)) return;
    cache.Erase(request.key);
  }
  for (int n = 1; n <= kSecretAttempts; ++n) {
    std::string text = request.text;
    if (n > 1) {
      text = request.wrong_text + "\n(tentativa " + std::to_string(n) + " de " + std::to_string(kSecretAttempts) + ")";
    }
    std::optional<SecureString> answer = AskSecret(request.title, text);
    if (!answer) {
      cache.Refuse(request.key, request.cancelled);
      throw EngineException(request.cancelled);
    }
    if (attempt(*answer)) {
      cache.Put(request.key, *answer);
      return;
    }
    if (stop_asking) {
      if (std::optional<std::string> error = stop_asking()) {
        cache.Refuse(request.key, *error);
        throw EngineException(*error);
      }
    }
  }
  cache.Refuse(request.key, request.wrong);
  throw EngineException(request.wrong);
}

std::optional<std::string> RefusedSecret(const std::string& key) { return Cache().Refused(key); }
void RefuseSecret(const std::string& key, const std::string& error) { Cache().Refuse(key, error); }

std::optional<SecureString> CachedSecret(const std::string& key) { return Cache().Get(key); }
void CacheSecret(const std::string& key, const SecureString& secret) { Cache().Put(key, secret); }
void ForgetSecret(const std::string& key) { Cache().Erase(key); }
void ForgetSecrets() { Cache().Clear(); }

}  // namespace orvo
