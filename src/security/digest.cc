/*
 * Hashes, signs and verifies streams through OpenSSL, and lets bytes in memory be read as such a
 * stream. ForEachBlock is the shared reader: it rewinds the stream and hands blocks to
 * DigestStream or VerifyStream, so neither depends on where the caller left the position. Signing
 * takes two steps, DigestStream for the digest and then SignDigest with a context that
 * NewSignContext made for the same algorithm. Failed OpenSSL set-up steps go to ThrowOpenSSL,
 * while a signature that does not match is an ordinary false.
 */
#include "security/digest.h"

#include <vector>

#include <openssl/err.h>
#include <openssl/rsa.h>

#include "certificates/openssl_util.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

// Feeds the stream from position 0, block by block, to update.
template <class Update>
void ForEachBlock(std::istream& in, Update&& update) {
  const long long size = StreamSize(in);
  in.clear();
  in.seekg(0, std::ios::beg);
  // Small inputs get a buffer of their own size: 1000 bytes are read as one block, 70000 bytes as
  // 32768, 32768 and 4464.
  const std::size_t block_size =
      size >= 0 && size < static_cast<long long>(kHashBlockSize) ? static_cast<std::size_t>(size) : kHashBlockSize;
  std::vector<char> block(block_size == 0 ? 1 : block_size);
  long long done = 0;
  while (size < 0 || done < size) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    update(block.data(), static_cast<std::size_t>(n));
    done += n;
  }
  // A short last read sets eofbit and failbit, which would make the caller's next use of the
  // stream fail.
  in.clear();
}

}  // namespace

// Error texts name CryptoAPI steps (CryptCreateHash, CryptSignHash...) though
// OpenSSL does the work: they are the program's own messages, which the HR
// page and users match on, so the names are kept on purpose.

const EVP_MD* EvpDigest(SSLDgst digest) {
  // These OpenSSL functions return the same pointer at each call, so callers may compare digests
  // by pointer. dgstSHA means SHA-1 here.
  switch (digest) {
    case SSLDgst::dgstMD5: return EVP_md5();
    case SSLDgst::dgstSHA:
    case SSLDgst::dgstSHA1: return EVP_sha1();
    case SSLDgst::dgstSHA256: return EVP_sha256();
    case SSLDgst::dgstSHA512: return EVP_sha512();
    case SSLDgst::dgstMD2:
    case SSLDgst::dgstMD4:
    case SSLDgst::dgstRMD160: return nullptr;
  }
  return nullptr;
}

long long StreamSize(std::istream& in) {
  in.clear();
  const auto end = in.seekg(0, std::ios::end).tellg();
  in.clear();
  in.seekg(0, std::ios::beg);
  return end < 0 ? -1 : static_cast<long long>(end);
}

std::string DigestStream(std::istream& in, const EVP_MD* md) {
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) ThrowOpenSSL("CryptCreateHash");
  ForEachBlock(in, [&](const char* p, std::size_t n) {
    if (EVP_DigestUpdate(ctx.get(), p, n) != 1) ThrowOpenSSL("CryptHashData");
  });
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &len) != 1) ThrowOpenSSL("CryptGetHashParam");
  return std::string(reinterpret_cast<char*>(out), len);
}

EvpPkeyCtxPtr NewSignContext(EVP_PKEY* key, const EVP_MD* md) {
  EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
  // Setting the signature digest makes OpenSSL wrap the digest in the PKCS#1 DigestInfo and refuse
  // one of another length, so a SHA-256 context takes 32 bytes.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1) {
    ThrowOpenSSL("CryptCreateHash");
  }
  return ctx;
}

std::string SignDigest(EVP_PKEY_CTX* ctx, std::string_view digest) {
  const auto* in = reinterpret_cast<const unsigned char*>(digest.data());
  std::size_t len = 0;
  // Without a buffer this signs nothing and gives the largest size needed, 256 bytes for a
  // 2048-bit key. The second call signs and sets the real length.
  if (EVP_PKEY_sign(ctx, nullptr, &len, in, digest.size()) != 1) ThrowOpenSSL("CryptSignHash");
  std::string sig(len, '\0');
  if (EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len, in, digest.size()) != 1) {
    ThrowOpenSSL("CryptSignHash");
  }
  sig.resize(len);
  return sig;
}

bool VerifyStream(std::istream& in, const EVP_MD* md, EVP_PKEY* key, std::string_view signature) {
  EvpMdCtxPtr ctx(EVP_MD_CTX_new());
  // Owned by ctx, so it must not be freed here.
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, key) != 1) ThrowOpenSSL("CryptImportPublicKeyInfo");
  if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) ThrowOpenSSL("CryptImportPublicKeyInfo");
  ForEachBlock(in, [&](const char* p, std::size_t n) {
    if (EVP_DigestVerifyUpdate(ctx.get(), p, n) != 1) ThrowOpenSSL("CryptHashData");
  });
  const int rc =
      EVP_DigestVerifyFinal(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size());
  // A mismatch can leave entries in the thread's OpenSSL error queue, and a later failure would
  // report them as its own cause. Zero and negative results both count as not verified.
  ERR_clear_error();
  return rc == 1;
}

std::string FormatHash(std::string raw, SSLHashOutput output) {
  switch (output) {
    case SSLHashOutput::outHexa: return HexUpper(raw);
    case SSLHashOutput::outBase64: return Base64Encode(raw);
    case SSLHashOutput::outBinary: return raw;
  }
  return raw;
}

ViewStreamBuf::ViewStreamBuf(std::string_view bytes) {
  char* begin = const_cast<char*>(bytes.data());
  setg(begin, begin, begin + bytes.size());
}

ViewStreamBuf::pos_type ViewStreamBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                               std::ios_base::openmode which) {
  if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
  char* target = nullptr;
  if (dir == std::ios_base::beg) {
    target = eback() + off;
  } else if (dir == std::ios_base::cur) {
    target = gptr() + off;
  } else {
    target = egptr() + off;
  }
  // The exact end is allowed, because StreamSize seeks there. In a 10-byte view, -4 from the end
  // gives 6, and 11 from the beginning is refused without moving.
  if (target < eback() || target > egptr()) return pos_type(off_type(-1));
  setg(eback(), target, egptr());
  return pos_type(target - eback());
}

ViewStreamBuf::pos_type ViewStreamBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

}  // namespace orvo
