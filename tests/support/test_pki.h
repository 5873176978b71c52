// Test certificates made at test time: a test certification authority that
// issues ICP-Brasil-like certificates (chosen serial, CN, otherName entries,
// validity, key size), PKCS#12 files (modern or legacy encryption), SoftHSM2
// tokens holding a key and its certificate, and NSS databases made with
// certutil/pk12util. Usable by any test; nothing here touches the user's own
// stores. The certificates and PKCS#12 files are OpenSSL library work and are
// built on every system (test_pki.cc); the tokens, databases and tools are
// Linux-only (test_pki_tools.cc).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/deleter.h"

namespace orvo::testing {

using TestX509Ptr = std::unique_ptr<X509, orvo::Deleter<X509_free>>;
using TestKeyPtr = std::unique_ptr<EVP_PKEY, orvo::Deleter<EVP_PKEY_free>>;

struct CertRequest {
  // Subject attributes in certificate order; the CN comes last.
  std::vector<std::pair<std::string, std::string>> subject = {{"C", "BR"},
                                                              {"O", "ICP-Brasil"},
                                                              {"OU", "Secretaria da Receita Federal do Brasil - RFB"},
                                                              {"OU", "RFB e-CNPJ A1"}};
  std::string cn = "EMPRESA X LTDA:11222333000181";
  // Serial number as big-endian hex ("7F00012A"); empty gives a random one.
  std::string serial_hex;
  // otherName entries of the subject alternative name, in OpenSSL's generator
  // form: {"2.16.76.1.3.3", "OCTETSTRING:11222333000181"}.
  std::vector<std::pair<std::string, std::string>> other_names;
  // Validity as offsets from now, in seconds, unless an absolute time (Unix
  // seconds) is given.
  long not_before = -86400;
  long not_after = 365L * 86400;
  long long not_before_at = 0;
  long long not_after_at = 0;
  int bits = 2048;
};

struct TestCert {
  TestX509Ptr cert;
  TestKeyPtr key;
  // The serial as the certificate layer writes it: DER content bytes, upper
  // case hex, a leading 00 sign byte kept.
  std::string serial_text;

  std::string CertPem() const;
  std::string CertDer() const;
  std::string KeyPem() const;
  std::string PublicKeyPem() const;
};

enum class Pkcs12Cipher { kModern, kTripleDes, kRc2 };

class TestPki {
 public:
  // TestPki makes a CA "AC TESTE RFB v5" with a 2048-bit key.
  TestPki();

  TestCert Issue(const CertRequest& pedido) const;
  const TestCert& ca() const { return ca_; }

  // Pkcs12 packs cert (with its key unless without_key, and the CA) protected
  // by password; friendly_name becomes the certificate's alias.
  std::string Pkcs12(const TestCert& cert, const std::string& password, Pkcs12Cipher cipher = Pkcs12Cipher::kModern,
                     bool without_key = false, const std::string& friendly_name = "Certificado de teste") const;

 private:
  TestCert ca_;
};

// FailWithOpenSslError raises std::runtime_error naming what failed and the
// OpenSSL error queue's first entry, which it clears.
[[noreturn]] void FailWithOpenSslError(const std::string& what);

// WriteFile writes bytes to path (owner read and write only), making its folder.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

#ifndef _WIN32
// WriteScript writes an executable shell script ("#!/bin/sh" + body).
std::filesystem::path WriteScript(const std::filesystem::path& path, const std::string& body);

// A SoftHSM2 token folder with its own configuration file.
class SoftHsm {
 public:
  explicit SoftHsm(const std::filesystem::path& dir);

  // Conf is the file to put in SOFTHSM2_CONF before the module is loaded.
  const std::filesystem::path& Conf() const { return conf_; }
  static std::string ModulePath();

  // InitToken creates a token; Import stores cert and its private key (not
  // extractable, CKA_ALWAYS_AUTHENTICATE when asked) under id.
  void InitToken(const std::string& label, const std::string& pin) const;
  void Import(const std::string& label, const std::string& pin, const TestCert& cert, unsigned char id,
              bool always_authenticate = false) const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path conf_;
};

// MakeNssDb creates an NSS database in dir (empty password unless
// db_password) and imports the PKCS#12 file into it.
void MakeNssDb(const std::filesystem::path& dir, const std::filesystem::path& p12, const std::string& p12_password,
               const std::string& db_password = "");

// OpenSslVerifies checks signature (most significant byte first) over data
// with the certificate's public key, using the openssl command-line tool
// ("openssl dgst -<digest> -verify"), independent of the code under test.
bool OpenSslVerifies(const std::string& cert_pem, const std::string& data, const std::string& signature,
                     const std::string& digest = "sha256");

// MakeHashedTrustFolder makes dir a trust folder in OpenSSL's hashed form:
// each PEM certificate becomes a file there, and "openssl rehash" links it
// under its subject hash ("<8 hex digits>.0"), as the system's folder is.
void MakeHashedTrustFolder(const std::filesystem::path& dir, const std::vector<std::string>& cert_pems);

// RunTool runs a tool of the system (absolute path or found in PATH) with
// extra environment and fails the test's fixture with its output when it
// exits non-zero.
void RunTool(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env = {});
#endif  // !_WIN32

}  // namespace orvo::testing
