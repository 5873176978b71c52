#include "platform/secure_buffer.h"

#include <openssl/crypto.h>

namespace orvo {

void WipeString(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  // The capacity beyond size() may hold an older, longer secret.
  s.resize(s.capacity());
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

}  // namespace orvo
