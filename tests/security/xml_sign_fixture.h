// Test helpers for the XML signer and schema validation: fixture files, a
// Schemas folder holding the test event schemas and the W3C signature schema
// they import (Debian's xmltooling-schemas copy), a DocSSL loaded with a test
// certificate, and xmlsec1 as the independent signature verifier (run here on
// Linux; on Windows the documents are left for the host to verify after the
// test, since a Wine program cannot run a Linux tool).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "security/doc_ssl.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "util/engine_exception.h"

namespace orvo::testing {

inline constexpr const char* kXmlDsigSchema = "/usr/share/xml/xmltooling/xmldsig-core-schema.xsd";
inline constexpr const char* kXmlsec1 = "/usr/bin/xmlsec1";
inline constexpr const char* kNsS1000 = "http://www.esocial.gov.br/schema/evt/evtInfoEmpregador/v_S_01_02_00";
inline constexpr const char* kSchemaS1000 = "evtInfoEmpregador-v_S_01_02_00.xsd";

// FixturePath returns tests/security/fixtures/<name> in the source tree.
std::filesystem::path FixturePath(const std::string& name);

// Fixture returns the bytes of tests/security/fixtures/<name>.
std::string Fixture(const std::string& name);

// Trocar returns texto with the first `de` replaced by `para`; a missing
// `de` fails the test.
std::string Trocar(std::string texto, const std::string& de, const std::string& para);

// Contar counts the occurrences of trecho in texto.
size_t Contar(const std::string& texto, const std::string& trecho);

// MensagemDe runs f and returns the message of the EngineException it raises,
// or "(no exception)".
template <class F>
std::string MensagemDe(F&& f) {
  try {
    f();
  } catch (const EngineException& e) {
    return e.what();
  }
  return "(no exception)";
}

// CriarPastaSchemas fills folder (created when missing) with the test schemas
// and xmldsig-core-schema.xsd and returns it.
std::filesystem::path CriarPastaSchemas(const std::filesystem::path& folder);

// A test CA, a certificate it issued (software RSA key) packed as PKCS#12,
// and the CA certificate as a PEM file for the verifier.
struct PkiDeAssinatura {
  PkiDeAssinatura();

  TempDir dir;
  TestPki pki;
  TestCert certificado;
  std::string pfx;
  std::string senha = "senha-de-teste";
  std::filesystem::path ca_pem;

  // NovoDocSSL returns a DocSSL with the OpenSSL crypt class, the libxml2
  // signer, SHA-256 and this certificate as its source.
  std::unique_ptr<DocSSL> NovoDocSSL() const;

  // ExpectXmlsec expects `xmlsec1 --verify --trusted-pem ca.pem` (plus extra
  // arguments, none holding a space) to accept xml, or to refuse it when
  // aceita is false. On Linux xmlsec1 runs here (xml_sign_xmlsec.cc). On
  // Windows the document, its arguments and the CA go to the folder named by
  // ORVO_XMLSEC_PENDENTES, and the CTest test verificar_pendentes_xmlsec.sh
  // checks them on the host once this test has passed
  // (xml_sign_xmlsec_windows.cc).
  void ExpectXmlsec(const std::string& xml, const std::vector<std::string>& extra, bool aceita = true) const;

#ifndef _WIN32
  // VerificarComXmlsec runs `xmlsec1 --verify --trusted-pem ca.pem` (plus
  // extra arguments) on xml; returns xmlsec1's exit code, its output in *saida.
  int VerificarComXmlsec(const std::string& xml, const std::vector<std::string>& extra, std::string* saida) const;
#endif
};

// Base of the test suites that sign: one PkiDeAssinatura (pki_) per suite.
class TesteComPki : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = std::make_unique<PkiDeAssinatura>(); }
  static void TearDownTestSuite() { pki_.reset(); }
  static std::unique_ptr<PkiDeAssinatura> pki_;
};

}  // namespace orvo::testing
