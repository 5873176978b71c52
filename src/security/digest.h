// Digests and RSA PKCS#1 v1.5 signatures over streams read in 32 KiB blocks,
// the output forms of the results, and a read-only stream over bytes in
// memory.
#pragma once

#include <istream>
#include <streambuf>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "certificates/openssl_util.h"
#include "certificates/ssl_types.h"

namespace orvo {

inline constexpr std::size_t kHashBlockSize = 32768;

// EvpDigest maps a digest choice to OpenSSL's; null for the refused ones
// (MD2, MD4, RIPEMD-160).
const EVP_MD* EvpDigest(SSLDgst digest);

// StreamSize returns the bytes from position 0 to the end (-1 when the stream
// cannot seek).
long long StreamSize(std::istream& in);

// DigestStream hashes the stream from position 0 to its end.
std::string DigestStream(std::istream& in, const EVP_MD* md);

// NewSignContext prepares RSA PKCS#1 v1.5 signing of md digests with key;
// one context serves any number of SignDigest calls.
EvpPkeyCtxPtr NewSignContext(EVP_PKEY* key, const EVP_MD* md);

// SignDigest signs a digest made with the context's md; the signature is most
// significant byte first, as long as the modulus.
std::string SignDigest(EVP_PKEY_CTX* ctx, std::string_view digest);

// VerifyStream checks signature (most significant byte first) with key.
bool VerifyStream(std::istream& in, const EVP_MD* md, EVP_PKEY* key, std::string_view signature);

// FormatHash gives upper-case hex, Base64 without line breaks, or the bytes.
std::string FormatHash(std::string raw, SSLHashOutput output);

// A seekable read-only stream buffer over bytes that outlive it.
class ViewStreamBuf : public std::streambuf {
 public:
  explicit ViewStreamBuf(std::string_view bytes);

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;
};

}  // namespace orvo
