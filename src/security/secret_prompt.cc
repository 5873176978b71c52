/*
 * Prompts for a secret through an external dialog process and keeps clones of secrets in one
 * process-wide map. AskSecret neither reads nor fills that map: a caller tries CachedSecret first
 * and passes an answer worth keeping to CacheSecret itself. Each cache call locks on its own, so a
 * lookup followed by a store is not atomic.
 */
#include "security/secret_prompt.h"

#include <map>
#include <mutex>

#include "platform/settings.h"
#include "security/certificate_settings.h"
#include "security/dialog.h"

namespace orvo {
namespace {

class SecretCache {
 public:
  ~SecretCache() { Clear(); }
  std::optional<SecureString> Get(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = secrets_.find(key);
    if (it == secrets_.end()) return std::nullopt;
    // Cloned while the lock is held, so the caller's copy outlives a later Erase or Clear.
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
  void Clear() {
    std::lock_guard lock(mutex_);
    secrets_.clear();  // each SecureString wipes itself
  }

 private:
  std::mutex mutex_;
  std::map<std::string, SecureString> secrets_;  // guarded by mutex_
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
  // Runs after the line feed is dropped: "1234\r\n" shrinks from 6 to 5 to 4 characters, while
  // "1234\n\n" keeps one line feed.
  if (n > 0 && v[n - 1] == '\r') --n;
  if (n == v.size()) return out;
  return SecureString(std::string(v.substr(0, n)));
}

}  // namespace

std::optional<SecureString> AskSecret(const std::string& prompt) {
  std::vector<std::string> argv;
  if (auto askpass = settings::Get(settings::kAskpass)) {
    argv = {*askpass, prompt};
  } else {
    argv = {"zenity", "--password", "--title=" + prompt};
  }
  ProcessResult r = RunDialog(argv, "o pedido de senha");
  // A nonzero exit counts as cancelled and its output is dropped; exit 0 with empty output gives
  // an empty secret, not nullopt.
  if (r.exit_code != 0) return std::nullopt;
  return WithoutNewline(std::move(r.out));
}

std::optional<SecureString> CachedSecret(const std::string& key) { return Cache().Get(key); }
void CacheSecret(const std::string& key, const SecureString& secret) { Cache().Put(key, secret); }
void ForgetSecret(const std::string& key) { Cache().Erase(key); }
void ForgetSecrets() { Cache().Clear(); }

}  // namespace orvo
