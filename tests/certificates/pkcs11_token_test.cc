// Certificates on PKCS#11 tokens (SoftHSM2 tokens made at test time, loaded
// through libp11 like a smart card's driver): listing without a PIN, the PIN
// asked once per run, wrong and cancelled PINs, keys that want the PIN for
// every signature, and Senha given as the PIN.
#include <fstream>

#include <gtest/gtest.h>

#include "certificates/certificate_store.h"
#include "certificates/secret_prompt.h"
#include "security/doc_ssl.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

using testing::CertRequest;
using testing::TestCert;

// Expected both when the prompted PINs run out and when Senha holds a wrong PIN.
constexpr const char* kPinErrado = "O cartão não pode ser acessado porque o PIN errado foi apresentado.";

// One token to create. The serial is also the key by which tests find its certificate in certs_,
// and always_authenticate makes its key want the PIN again for every signature.
struct Token {
  const char* label;
  const char* pin;
  const char* serial;
  bool always_authenticate;
};
// Each signing test has tokens of its own, because a login or a refused PIN lasts for the whole
// process and would otherwise make results depend on test order. No test manages to log in to
// ORVO-CANCELA, so the listing test can rely on its key staying hidden.
constexpr Token kTokens[] = {
    {"ORVO-A", "1234", "0A0A", false},       {"ORVO-ERRADO", "1111", "0E0E", false},
    {"ORVO-SEMPRE", "2222", "0505", true},   {"ORVO-SENHA", "3333", "0303", false},
    {"ORVO-CANCELA", "4444", "0C0C", false}, {"ORVO-NUNCA", "5555", "0707", false},
};

// All tests share one log, so they count questions by token label and not by total lines. A new
// test that signs should get its own row in kTokens and, if it expects a prompt to be answered,
// its own case in the askpass script.
class Pkcs11TokenTest : public ::testing::Test {
 protected:
  // Every token is made before the module is first loaded in this process.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    testing::TestPki pki;
    testing::SoftHsm hsm(dir_->path() / "softhsm");
    certs_ = new std::map<std::string, std::string>();
    for (const Token& t : kTokens) {
      CertRequest pedido;
      pedido.serial_hex = t.serial;
      // The prompt splits this name at the colon: "TITULAR ORVO-ERRADO:11222333000181" is shown as
      // "TITULAR ORVO-ERRADO, CNPJ 11222333000181".
      pedido.cn = std::string("TITULAR ") + t.label + ":11222333000181";
      TestCert cert = pki.Issue(pedido);
      hsm.InitToken(t.label, t.pin);
      hsm.Import(t.label, t.pin, cert, 1, t.always_authenticate);
      (*certs_)[t.serial] = cert.CertPem();
    }
    log_ = dir_->path() / "askpass.log";
    // ORVO-ERRADO answers with the lines of errado.pin, one per question.
    const std::string answers = (dir_->path() / "errado.pin").string();
    // A first content, so that the file exists; the wrong-PIN test writes its own answers over it
    // before signing.
    testing::WriteFile(answers, "0000\n");
    // tr turns the line breaks of a question into spaces and the second echo ends the line, so one
    // question is one log line, with a space at its end. For ORVO-ERRADO, head prints the first
    // answer and sed deletes it, so the next question gets the next line. A token without a case
    // makes the script exit with 1, which counts as cancelling.
    const auto askpass =
        testing::WriteScript(dir_->path() / "askpass.sh", "echo \"$1\" | tr '\\n' ' ' >> '" + log_.string() +
                                                              "'\n"
                                                              "echo >> '" +
                                                              log_.string() +
                                                              "'\n"
                                                              "case \"$1\" in\n"
                                                              "  *'token ORVO-A '*) echo 1234;;\n"
                                                              "  *'token ORVO-ERRADO '*) head -n 1 '" +
                                                              answers + "'; sed -i 1d '" + answers +
                                                              "';;\n"
                                                              "  *'token ORVO-SEMPRE '*) echo 2222;;\n"
                                                              "  *'token ORVO-NUNCA '*) echo 0000;;\n"
                                                              "  *) exit 1;;\n"
                                                              "esac");
    // SoftHSM finds its tokens through this variable, so it has to be set before a test loads the
    // module. With the NSS and PKCS#12 sources off, the store lists these tokens and nothing else.
    setenv("SOFTHSM2_CONF", hsm.Conf().c_str(), 1);
    setenv("ORVO_PKCS11_MODULES", testing::SoftHsm::ModulePath().c_str(), 1);
    setenv("ORVO_NSS_DB", "none", 1);
    unsetenv("ORVO_PKCS12_DIR");
    unsetenv("ORVO_CERT_SERIAL");
    setenv("ORVO_ASKPASS", askpass.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete certs_;
    delete dir_;
  }

  // Questions shown so far for the token with this label.
  static std::vector<std::string> Questions(const std::string& label) {
    std::ifstream in(log_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      // The space after the label stops a longer label that begins the same way from matching.
      // Both wordings have it: "token ORVO-ERRADO para" in the first question, "token ORVO-ERRADO
      // (certificado" in a repeated one.
      if (line.find("token " + label + " ") != std::string::npos) out.push_back(line);
    }
    return out;
  }
  static int Prompts(const std::string& label) { return static_cast<int>(Questions(label).size()); }

  static std::string Sign(DocSSL& ssl, const std::string& dados) {
    // Returns the signature as raw bytes, the form OpenSslVerifies takes together with the
    // message.
    return ssl.CalcHash(std::string_view(dados), SSLDgst::dgstSHA256, SSLHashOutput::outBinary, true);
  }

  static void OpenSSL(DocSSL& ssl, const char* serial) {
    ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
    ssl.SetNumeroSerie(serial);
  }

  static testing::TempDir* dir_;
  static std::map<std::string, std::string>* certs_;
  static std::filesystem::path log_;
};
testing::TempDir* Pkcs11TokenTest::dir_ = nullptr;
std::map<std::string, std::string>* Pkcs11TokenTest::certs_ = nullptr;
std::filesystem::path Pkcs11TokenTest::log_;

TEST_F(Pkcs11TokenTest, ListingAsksNoPinAndReportsSoftwareTokens) {
  // The log is compared with its earlier content, not with an empty one, since tests that ran
  // before may have left questions in it.
  std::ifstream before(log_);
  const std::string log_before((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
  CertificateStore store;
  const std::vector<StoreEntry>& entries = store.List();
  ASSERT_EQ(entries.size(), std::size(kTokens));
  // Looked up by serial so that the test does not depend on the order in which tokens are listed.
  // The pointers refer to the store's own entries and are good only while store lives.
  std::map<std::string, const StoreEntry*> by_serial;
  for (const StoreEntry& e : entries) by_serial[e.numero_serie] = &e;
  for (const Token& t : kTokens) {
    SCOPED_TRACE(t.label);
    // Has to stop the test here: operator[] on a missing serial would insert a null pointer, which
    // the next line would dereference.
    ASSERT_EQ(by_serial.count(t.serial), 1u);
    const StoreEntry& e = *by_serial[t.serial];
    EXPECT_EQ(e.tipo, SSLTipoCertificado::tpcA1);  // SoftHSM reports no hardware slot
    EXPECT_EQ(e.friendly_name, std::string("Chave ") + t.label);
    EXPECT_NE(e.origin.find(std::string("PKCS#11: ") + t.label), std::string::npos) << e.origin;
  }
  // Keys stay hidden until someone logs in.
  EXPECT_EQ(by_serial["0C0C"]->has_private_key, std::nullopt);
  std::ifstream after(log_);
  const std::string log_after((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log_after, log_before);
}

TEST_F(Pkcs11TokenTest, PinIsAskedOnceForTheWholeRun) {
  DocSSL primeiro;
  OpenSSL(primeiro, "0A0A");
  EXPECT_EQ(primeiro.CertTipo(), SSLTipoCertificado::tpcA1);
  EXPECT_EQ(Prompts("ORVO-A"), 0);  // loading the certificate needs no PIN
  for (int i = 0; i < 3; ++i) {
    const std::string dados = "evento " + std::to_string(i);
    EXPECT_TRUE(testing::OpenSslVerifies((*certs_)["0A0A"], dados, Sign(primeiro, dados)));
  }
  EXPECT_NE(primeiro.ChavePrivada(), nullptr);  // the TLS handshake's key

  DocSSL segundo;  // another engine in the same run
  OpenSSL(segundo, "0A0A");
  EXPECT_TRUE(testing::OpenSslVerifies((*certs_)["0A0A"], "lote", Sign(segundo, "lote")));
  // Four signatures by two engines, one question: the login belongs to the process, not to the
  // DocSSL that caused it.
  EXPECT_EQ(Prompts("ORVO-A"), 1);

  // A store made after the login sees the private key, so has_private_key is now true, where a
  // token without a login reports it as unknown.
  CertificateStore store;
  for (const StoreEntry& e : store.List()) {
    if (e.numero_serie == "0A0A") {
      EXPECT_EQ(e.has_private_key, std::optional<bool>(true));
    }
  }

  // A PKCS#12 copy would need the private key itself, which stays in the token; being able to sign
  // with it is not enough.
  try {
    primeiro.CertPFXData();
    FAIL() << "a token key was exported";
  } catch (const EngineExceptionNoPrivateKey& e) {
    EXPECT_STREQ(e.what(), "Certificado não permite Exportar Chave Privada.");
  }
}

TEST_F(Pkcs11TokenTest, WrongPinIsAskedAgainAtOnceAndTheRightOneKept) {
  // The third answer is the right PIN and also the last one allowed. The first signature uses up
  // all three lines, so the second can succeed only with the PIN that was kept.
  testing::WriteFile(dir_->path() / "errado.pin", "0000\n9999\n1111\n");
  DocSSL ssl;
  OpenSSL(ssl, "0E0E");
  EXPECT_TRUE(testing::OpenSslVerifies((*certs_)["0E0E"], "x", Sign(ssl, "x")));
  EXPECT_TRUE(testing::OpenSslVerifies((*certs_)["0E0E"], "y", Sign(ssl, "y")));
  const std::vector<std::string> questions = Questions("ORVO-ERRADO");
  // Stops the test before the indexes below could run past the end.
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(questions[0],
            "Digite o PIN do token ORVO-ERRADO para usar o certificado de TITULAR ORVO-ERRADO, CNPJ 11222333000181. ");
  EXPECT_EQ(questions[2],
            "PIN incorreto. Digite de novo o PIN do token ORVO-ERRADO (certificado de TITULAR "
            "ORVO-ERRADO, CNPJ 11222333000181). (tentativa 3 de 3) ");
}

// A refused PIN ends the token's use for the run: every later signature
// fails at once with the same error, with no question and no login.
TEST_F(Pkcs11TokenTest, RefusedPinIsNotAskedAgainInTheRun) {
  struct Case {
    const char* label;
    const char* serial;
    int questions;
    const char* error;
  };
  // ORVO-NUNCA is answered 0000 every time, so it uses all its attempts; ORVO-CANCELA has no case
  // in the script and ends after one question, with an error of its own.
  for (const Case& c : {Case{"ORVO-NUNCA", "0707", kSecretAttempts, kPinErrado},
                        Case{"ORVO-CANCELA", "0C0C", 1, "PIN do certificado não informado"}}) {
    SCOPED_TRACE(c.label);
    DocSSL ssl;
    OpenSSL(ssl, c.serial);
    for (int evento = 0; evento < 5; ++evento) {
      try {
        Sign(ssl, "evento " + std::to_string(evento));
        // FAIL() records the failure and returns from the test; it does not throw, so the catch
        // below cannot hide it.
        FAIL() << "signed without the right PIN";
      } catch (const EngineException& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
    DocSSL outro;  // another engine of the same run
    OpenSSL(outro, c.serial);
    EXPECT_THROW(Sign(outro, "lote"), EngineException);
    // Checked after six signatures by two engines: the count is still that of the first one, so
    // the refusal is remembered outside the DocSSL object.
    EXPECT_EQ(Prompts(c.label), c.questions);
  }
}

TEST_F(Pkcs11TokenTest, KeyThatWantsThePinForEverySignatureGetsItFromMemory) {
  DocSSL ssl;
  OpenSSL(ssl, "0505");
  // The key wants the PIN three times here, but the user is asked once; the later two are served
  // from the remembered PIN.
  for (int i = 0; i < 3; ++i) {
    const std::string dados = "assinatura " + std::to_string(i);
    EXPECT_TRUE(testing::OpenSslVerifies((*certs_)["0505"], dados, Sign(ssl, dados)));
  }
  EXPECT_EQ(Prompts("ORVO-SEMPRE"), 1);
}

TEST_F(Pkcs11TokenTest, SenhaIsPresentedAsThePin) {
  DocSSL ssl;
  OpenSSL(ssl, "0303");
  // A wrong Senha fails at once and does not fall back to a question.
  ssl.SetSenha("9999");
  try {
    Sign(ssl, "x");
    FAIL() << "signed with a wrong Senha";
  } catch (const EngineException& e) {
    EXPECT_STREQ(e.what(), kPinErrado);
  }
  // Setting another Senha is enough to try again: the refusal of "9999" does not close the token
  // for the run, as refused answers to the prompt do.
  ssl.SetSenha("3333");
  EXPECT_TRUE(testing::OpenSslVerifies((*certs_)["0303"], "x", Sign(ssl, "x")));
  EXPECT_EQ(Prompts("ORVO-SENHA"), 0);
}

}  // namespace
}  // namespace orvo
