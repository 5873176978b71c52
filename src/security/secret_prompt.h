// Asking the user for a PIN or a password, and keeping the answers for the
// rest of the command run. Secrets live only in SecureString buffers, are
// never logged, and are wiped by ForgetSecrets or when the process ends.
#pragma once

#include <optional>
#include <string>

#include "platform/secure_buffer.h"

namespace orvo {

// AskSecret shows prompt with the program named by ORVO_ASKPASS (prompt as
// its only argument, the secret on its stdout) or with zenity's password
// dialog. Returns nothing when the user cancels. Raises EngineException when
// the program cannot be run.
std::optional<SecureString> AskSecret(const std::string& prompt);

// The run's secrets, by a key naming what they open ("pkcs11:<token>",
// "pkcs12:<file hash>"). Thread-safe.
std::optional<SecureString> CachedSecret(const std::string& key);
void CacheSecret(const std::string& key, const SecureString& secret);
void ForgetSecret(const std::string& key);

// ForgetSecrets wipes every kept secret (the end of a command run).
void ForgetSecrets();

}  // namespace orvo
