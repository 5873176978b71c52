#include "certificates/openssl_util.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <openssl/err.h>
#include <openssl/provider.h>

#include "util/engine_exception.h"

namespace orvo {

namespace {

void FreeOpenSSLBuffer(unsigned char* p) { OPENSSL_free(p); }

}  // namespace

void FreeX509Stack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }

std::string OpenSSLBufferToString(unsigned char* buffer, int len) {
  const std::unique_ptr<unsigned char, Deleter<FreeOpenSSLBuffer>> owner(buffer);
  if (buffer == nullptr || len <= 0) return {};
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(len));
}

std::string HexCode(std::uint32_t code) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", code);
  return buf;
}

std::uint32_t LastOpenSSLCode() { return static_cast<std::uint32_t>(ERR_peek_last_error()); }

std::string OpenSSLErrorText() {
  std::string text;
  unsigned long code = 0;
  char buf[256];
  while ((code = ERR_get_error()) != 0) {
    ERR_error_string_n(code, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text;
}

void ThrowOpenSSL(std::string_view what) {
  const std::uint32_t code = LastOpenSSLCode();
  ERR_clear_error();
  throw EngineException(std::string(what) + " , erro: $" + HexCode(code));
}

namespace {

OSSL_PROVIDER* g_default_provider = nullptr;
OSSL_PROVIDER* g_legacy_provider = nullptr;

// Runs at exit, before OpenSSL's own clean-up (registered earlier), which
// frees only the providers nobody holds.
void UnloadProviders() {
  if (g_legacy_provider != nullptr) OSSL_PROVIDER_unload(g_legacy_provider);
  if (g_default_provider != nullptr) OSSL_PROVIDER_unload(g_default_provider);
  g_legacy_provider = g_default_provider = nullptr;
}

}  // namespace

void EnsureOpenSSLProviders() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Loading any provider explicitly switches off the implicit default one,
    // so both are loaded.
    g_default_provider = OSSL_PROVIDER_load(nullptr, "default");
    g_legacy_provider = OSSL_PROVIDER_load(nullptr, "legacy");
    ERR_clear_error();
    std::atexit(UnloadProviders);
  });
}

std::string HexUpper(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  if (bytes.empty()) return {};
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Base64Decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\r' && c != '\n' && c != '\t') clean += c;
  }
  if (clean.empty()) return {};
  if (clean.size() % 4 != 0) throw EngineException("Base64 inválido");
  std::string out(clean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) throw EngineException("Base64 inválido");
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t pad = 0;
  if (clean.back() == '=') ++pad;
  if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::string CertificateDer(const X509* cert) {
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert, &der);
  std::string out = OpenSSLBufferToString(der, len);
  if (len < 0) ThrowOpenSSL("i2d_X509");
  return out;
}

X509Ptr CertificateFromDer(std::string_view der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) ERR_clear_error();
  return cert;
}

}  // namespace orvo
