// A token with a retry counter (SoftHSM2 behind a module that counts wrong
// PINs as a smart card does): the run stops asking when the token says that
// the next wrong PIN blocks it, so a user who mistypes cannot block the
// token within one run.
#include <fstream>

#include <gtest/gtest.h>

#include "certificates/secret_prompt.h"
#include "security/doc_ssl.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

TEST(Pkcs11RetryCounterTest, StopsAskingBeforeTheTokenBlocks) {
  testing::TempDir dir;
  testing::TestPki pki;
  testing::SoftHsm hsm(dir.path() / "softhsm");
  testing::CertRequest pedido;
  pedido.serial_hex = "0909";
  pedido.cn = "TITULAR CONTADOR:11222333000181";
  const testing::TestCert cert = pki.Issue(pedido);
  hsm.InitToken("ORVO-CONTADOR", "1234");
  hsm.Import("ORVO-CONTADOR", "1234", cert, 1);
  const auto log = dir.path() / "askpass.log";
  const auto answer = dir.path() / "pin.txt";
  testing::WriteFile(answer, "0000\n");
  const auto askpass = testing::WriteScript(
      dir.path() / "askpass.sh", "echo \"$1\" | tr '\\n' ' ' >> '" + log.string() + "'\necho >> '" + log.string() +
                                     "'\ncat '" + answer.string() + "'");
  setenv("SOFTHSM2_CONF", hsm.Conf().c_str(), 1);
  setenv("ORVO_TEST_PKCS11_TARGET", testing::SoftHsm::ModulePath().c_str(), 1);
  setenv("ORVO_PKCS11_MODULES", ORVO_TEST_PKCS11_RETRY_COUNTER, 1);
  setenv("ORVO_NSS_DB", "none", 1);
  unsetenv("ORVO_PKCS12_DIR");
  unsetenv("ORVO_CERT_SERIAL");
  setenv("ORVO_ASKPASS", askpass.c_str(), 1);
  auto questions = [&] {
    std::ifstream in(log);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  };
  auto sign = [](DocSSL& ssl) {
    return ssl.CalcHash(std::string_view("evento"), SSLDgst::dgstSHA256, SSLHashOutput::outBinary, true);
  };

  const std::string expected =
      "O cartão não pode ser acessado porque o PIN errado foi apresentado. O token bloqueia o PIN no próximo erro: "
      "confira o PIN antes de tentar de novo.";
  DocSSL ssl;
  ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  ssl.SetNumeroSerie("0909");
  for (int evento = 0; evento < 3; ++evento) {
    try {
      sign(ssl);
      FAIL() << "signed with a wrong PIN";
    } catch (const EngineException& e) {
      EXPECT_EQ(e.what(), expected);
    }
  }
  EXPECT_EQ(questions(), 2);  // two wrong PINs; the third question would have blocked the token

  // The next run, with the right PIN: the token was not blocked. The
  // question warns that it is the last try.
  ForgetSecrets();
  testing::WriteFile(answer, "1234\n");
  DocSSL outro;
  outro.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  outro.SetNumeroSerie("0909");
  EXPECT_TRUE(testing::OpenSslVerifies(cert.CertPem(), "evento", sign(outro)));
  EXPECT_EQ(questions(), 3);
  std::ifstream in(log);
  std::string last;
  for (std::string line; std::getline(in, line);) last = line;
  EXPECT_EQ(last,
            "Digite o PIN do token ORVO-CONTADOR para usar o certificado de TITULAR CONTADOR, CNPJ 11222333000181. "
            "Atenção: o token bloqueia o PIN se este estiver errado. ");
  ForgetSecrets();
}

}  // namespace
}  // namespace orvo
