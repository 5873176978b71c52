// The Windows build's certificate store: the current user's personal ("MY")
// store through CryptoAPI. Besides the store's CertificateSource, the HTTPS
// transport asks here for the store's own context of a picked certificate,
// the form WinHTTP presents as TLS client certificate with its private key.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <memory>

#include <openssl/x509.h>

#include "platform/deleter.h"

namespace orvo {

inline void FreeCertContext(const CERT_CONTEXT* context) { CertFreeCertificateContext(context); }
using CertContextPtr = std::unique_ptr<const CERT_CONTEXT, Deleter<FreeCertContext>>;

// FindInPersonalStore returns the current user's "MY" store context of
// `certificate` (same encoded bytes), which carries the link to its private
// key; null when the store does not hold it.
CertContextPtr FindInPersonalStore(X509* certificate);

}  // namespace orvo
