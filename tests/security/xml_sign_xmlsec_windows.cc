// The Windows side of ExpectXmlsec: a Wine program cannot run xmlsec1, so
// each document is left, numbered, in the folder ORVO_XMLSEC_PENDENTES names:
// NNN-aceita.xml or NNN-recusa.xml (what xmlsec1 must answer), NNN.args (its
// extra arguments, one a line) and NNN-ca.pem (the CA to trust).
// verificar_pendentes_xmlsec.sh runs xmlsec1 over them on the host.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/path_text.h"
#include "security/xml_sign_fixture.h"
#include "support/environment.h"

namespace orvo::testing {
namespace fs = std::filesystem;

void PkiDeAssinatura::ExpectXmlsec(const std::string& xml, const std::vector<std::string>& extra, bool aceita) const {
  const std::optional<std::string> pasta_texto = GetEnv("ORVO_XMLSEC_PENDENTES");
  if (!pasta_texto) {
    ADD_FAILURE() << "ORVO_XMLSEC_PENDENTES is not set: nothing would verify this signature";
    return;
  }
  const fs::path pasta = PathFromUtf8(*pasta_texto);
  // An older run's documents never reach the verifier.
  static std::once_flag limpa;
  std::call_once(limpa, [&] {
    fs::remove_all(pasta);
    fs::create_directories(pasta);
  });
  static std::atomic<int> contador{0};
  char numero[16];
  std::snprintf(numero, sizeof numero, "%03d", ++contador);
  std::string args;
  for (const std::string& a : extra) args += a + "\n";
  TempDir::WriteTo(pasta / (std::string(numero) + "-ca.pem"), pki.ca().CertPem());
  TempDir::WriteTo(pasta / (std::string(numero) + ".args"), args);
  TempDir::WriteTo(pasta / (std::string(numero) + (aceita ? "-aceita.xml" : "-recusa.xml")), xml);
}

}  // namespace orvo::testing
