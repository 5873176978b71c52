// xmlsec1 run here, on Linux, over the documents the tests sign.
#include <gtest/gtest.h>

#include "security/xml_sign_fixture.h"
#include "support/subprocess.h"

namespace orvo::testing {
namespace fs = std::filesystem;

// The document goes last, after the options and the extra arguments. trabalho must outlive Run,
// which reads the file written there.
int PkiDeAssinatura::VerificarComXmlsec(const std::string& xml, const std::vector<std::string>& extra,
                                        std::string* saida) const {
  TempDir trabalho;
  const fs::path arquivo = trabalho.Write("assinado.xml", xml);
  RunOptions options;
  options.args = {"--verify", "--trusted-pem", ca_pem.string()};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  options.args.push_back(arquivo.string());
  RunResult r = Run(kXmlsec1, options);
  // Both streams are joined, so callers can search the output without knowing which one xmlsec1
  // wrote to.
  if (saida != nullptr) *saida = r.out + r.err;
  return r.exit_code;
}

void PkiDeAssinatura::ExpectXmlsec(const std::string& xml, const std::vector<std::string>& extra, bool aceita) const {
  std::string saida;
  const int codigo = VerificarComXmlsec(xml, extra, &saida);
  // Acceptance needs both exit code 0 and an OK in the output; for a refusal, any other exit code
  // will do.
  if (aceita) {
    EXPECT_EQ(codigo, 0) << saida << "\n" << xml;
    EXPECT_NE(saida.find("OK"), std::string::npos) << saida;
  } else {
    EXPECT_NE(codigo, 0) << saida;
  }
}

}  // namespace orvo::testing
