// Asking the user for a PIN or a password, and keeping the answers for the
// rest of the command run. Secrets live only in SecureString buffers, are
// never logged, and are wiped by ForgetSecrets or when the process ends.
//
// A secret is asked at most once per run: the answer that opened the key is
// kept, and a refusal is kept too. A cancelled question ends the use of that
// key for the run (every later use fails at once with the same message, with
// no question); a wrong answer is asked again at most kSecretAttempts times in
// all, then the key is refused for the run the same way. Only answers the user
// typed are ever presented: a wrong answer is never presented again, so the
// agent never spends a token's retry counter on its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/secure_buffer.h"

namespace orvo {

// How many times one run asks for one secret when the answers are wrong.
inline constexpr int kSecretAttempts = 3;

// AskSecret shows a password question: with the program named by
// ORVO_ASKPASS (text as its only argument, the secret on its stdout), or with
// zenity's hidden-text entry (title, the whole text in the dialog's body,
// Portuguese buttons). Returns nothing when the user cancels. Raises
// EngineException when the program cannot be run.
std::optional<SecureString> AskSecret(const std::string& title, const std::string& text);

struct SecretRequest {
  std::string key;         // what the secret opens ("pkcs11:<token>", "pkcs12:<file hash>")
  std::string title;       // the dialog's title
  std::string text;        // the whole question (names the file or token and the holder)
  std::string wrong_text;  // the question again after a wrong answer
  std::string cancelled;   // error of a cancelled question
  std::string wrong;       // error of a wrong answer once no question is left
};

// Tries one secret: true when it opened the key, false when it is wrong;
// other failures raise.
using SecretAttempt = std::function<bool(const SecureString& secret)>;

// After a wrong answer: an error that ends the questions early (a token one
// try away from blocking), or nothing to go on asking.
using StopAsking = std::function<std::optional<std::string>()>;

// ObtainSecret opens what request.key names: with the secret kept in this
// run, else by asking (as the header says). Raises EngineException with
// request.cancelled, request.wrong or stop_asking's error, at once when the
// run already refused this key. Questions are serialised: one dialog at a
// time in the process.
void ObtainSecret(const SecretRequest& request, const SecretAttempt& attempt, const StopAsking& stop_asking = {});

// RefusedSecret returns the error recorded for key in this run, if any;
// RefuseSecret records one (a failure on a token's own PIN pad).
std::optional<std::string> RefusedSecret(const std::string& key);
void RefuseSecret(const std::string& key, const std::string& error);

// The run's secrets, by the key naming what they open. Thread-safe.
std::optional<SecureString> CachedSecret(const std::string& key);
void CacheSecret(const std::string& key, const SecureString& secret);
void ForgetSecret(const std::string& key);

// ForgetSecrets wipes every kept secret and refusal (the end of a command
// run).
void ForgetSecrets();

}  // namespace orvo
