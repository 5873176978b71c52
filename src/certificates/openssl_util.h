// The OpenSSL adapter of the certificate layer: owning handle types, the one
// place where OpenSSL's error queue becomes an EngineException, provider
// set-up, and the text encodings (hex, Base64) the certificate data uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "platform/deleter.h"

namespace orvo {

using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using Pkcs12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12_free>>;
using Asn1ObjectPtr = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT_free>>;

// FreeX509Stack frees a certificate stack and every certificate still in it.
void FreeX509Stack(STACK_OF(X509) * stack);
using X509StackPtr = std::unique_ptr<STACK_OF(X509), Deleter<FreeX509Stack>>;

// OpenSSLBufferToString returns the len bytes of buffer, an output OpenSSL
// allocated (i2d_..., ASN1_STRING_to_UTF8), and frees buffer whether or not
// the copy succeeds. A null buffer or a len below 1 gives an empty string;
// the caller checks len for the encoder's failure.
std::string OpenSSLBufferToString(unsigned char* buffer, int len);

// HexCode writes an error code as eight upper-case hexadecimal digits.
std::string HexCode(std::uint32_t code);

// LastOpenSSLCode returns the most recent code of the thread's error queue
// (0 when empty) without removing it.
std::uint32_t LastOpenSSLCode();

// OpenSSLErrorText empties the thread's error queue and returns its entries
// as one line (empty when there were none).
std::string OpenSSLErrorText();

// ThrowOpenSSL raises EngineException "what , erro: $XXXXXXXX" with the code
// of the last queued OpenSSL error, and empties the queue.
[[noreturn]] void ThrowOpenSSL(std::string_view what);

// EnsureOpenSSLProviders loads the "default" and "legacy" providers once per
// process, so PKCS#12 files encrypted with RC2 or 3DES can be read. A missing
// legacy provider is tolerated (such files then fail to open).
void EnsureOpenSSLProviders();

// HexUpper gives two upper-case hex digits per byte, in order.
std::string HexUpper(std::string_view bytes);

// Base64Encode uses the standard alphabet with "=" padding and no line breaks.
std::string Base64Encode(std::string_view bytes);

// Base64Decode ignores white space; raises EngineException on invalid text.
std::string Base64Decode(std::string_view text);

// CertificateDer returns the DER encoding of cert.
std::string CertificateDer(const X509* cert);

// CertificateFromDer parses DER bytes; null when they are not a certificate.
X509Ptr CertificateFromDer(std::string_view der);

}  // namespace orvo
