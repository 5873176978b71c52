// Self-signed RSA test certificates made with OpenSSL alone, for the tests
// that run on both systems (and under Wine, where the test PKI of tokens and
// files is not available).
#pragma once

#include <string>

#include "certificates/openssl_util.h"

namespace orvo::testing {

struct SelfSigned {
  X509Ptr certificate;
  EvpPkeyPtr key;
};

// MakeSelfSigned returns a certificate for a new RSA key of `bits` bits with
// subject CN=cn, the given serial (big-endian hex) and validity from a day
// ago to a year ahead.
SelfSigned MakeSelfSigned(const std::string& cn, const std::string& serial_hex, int bits = 2048);

// Pkcs12Of packs the certificate and its key, protected by password, with
// friendly_name as its alias.
std::string Pkcs12Of(const SelfSigned& cert, const std::string& password, const std::string& friendly_name);

// VerifiesWith checks an RSA PKCS#1 v1.5 signature of data made with md,
// using the certificate's public key.
bool VerifiesWith(X509* certificate, const EVP_MD* md, const std::string& data, const std::string& signature);

}  // namespace orvo::testing
