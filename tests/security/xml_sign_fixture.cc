/*
 * Supplies the signing tests with their inputs: fixture bytes, small text edits, a folder of
 * schemas, and a DocSSL loaded with a certificate from a test CA. Helpers that return a value
 * report trouble with EXPECT, so the test is marked failed but goes on.
 */
#include "security/xml_sign_fixture.h"

#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "support/environment.h"

namespace orvo::testing {
namespace fs = std::filesystem;

fs::path FixturePath(const std::string& name) {
  return PathFromUtf8(GetEnv("ORVO_SOURCE_DIR").value_or("")) / "tests" / "security" / "fixtures" / name;
}

std::string Fixture(const std::string& name) {
  const fs::path path = FixturePath(name);
  std::string bytes = ReadFile(path);
  EXPECT_FALSE(bytes.empty()) << "fixture missing: " << path;
  return bytes;
}

std::string Trocar(std::string texto, const std::string& de, const std::string& para) {
  const size_t pos = texto.find(de);
  EXPECT_NE(pos, std::string::npos) << "not found: " << de;
  // Replacing at npos would throw, so after the reported failure texto goes back unchanged.
  if (pos != std::string::npos) texto.replace(pos, de.size(), para);
  return texto;
}

size_t Contar(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  // Resuming one character on counts overlapping matches too: "aa" occurs twice in "aaa".
  for (size_t pos = texto.find(trecho); pos != std::string::npos; pos = texto.find(trecho, pos + 1)) ++n;
  return n;
}

fs::path CriarPastaSchemas(const fs::path& folder) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(FixturePath("schemas"))) {
    fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
  fs::copy_file(kXmlDsigSchema, folder / "xmldsig-core-schema.xsd", fs::copy_options::overwrite_existing);
  return folder;
}

// The default member initializers have run by now, so senha already holds the password that Pkcs12
// uses and NovoDocSSL later hands to SetSenha.
PkiDeAssinatura::PkiDeAssinatura() {
  CertRequest pedido;
  pedido.cn = "PADARIA PAO DE ACUCAR LTDA:11222333000181";
  certificado = pki.Issue(pedido);
  pfx = pki.Pkcs12(certificado, senha);
  ca_pem = dir.Write("ca.pem", pki.ca().CertPem());
}

std::unique_ptr<DocSSL> PkiDeAssinatura::NovoDocSSL() const {
  auto ssl = std::make_unique<DocSSL>();
  ssl->SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  ssl->SetSSLXmlSignLib(DocSSL::SSLXmlSignLib::xsLibXml2);
  ssl->SetSSLDgst(SSLDgst::dgstSHA256);
  ssl->SetDadosPFX(pfx);
  ssl->SetSenha(senha);
  return ssl;
}

// Null outside a suite's run: SetUpTestSuite fills it and TearDownTestSuite empties it, so one
// suite's PKI does not pass to the next.
std::unique_ptr<PkiDeAssinatura> TesteComPki::pki_;

}  // namespace orvo::testing
