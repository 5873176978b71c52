// Reads the company slug out of the HR back-end's bearer token.
//
// The token is header.payload.signature; only the payload is decoded (Base64
// of either alphabet, padding optional, holding JSON with "empresa"."slug").
// Nothing here checks the signature or the expiry: the HR back-end does. The
// token copy is wiped when the helper dies; it must never reach a log.
#pragma once

#include <string>
#include <string_view>

#include "platform/secure_buffer.h"

namespace orvo {

class TokenHelper {
 public:
  explicit TokenHelper(std::string_view token) : token_(std::string(token)) {}

  // token returns the token exactly as received.
  std::string_view token() const { return token_.view(); }

  // GetSlug returns the company slug, decoding the token on the first call
  // only. Raises std::runtime_error "Invalid token" when the token cannot be
  // read, and for a token or slug holding control characters, which would
  // otherwise reach the request headers.
  std::string GetSlug();

 private:
  void ReadToken();

  SecureString token_;
  std::string slug_;
  bool token_read_ = false;
};

}  // namespace orvo
