// Choosing the certificate: the picker program with zenity's command line
// (chosen, cancelled, failing), the unattended serial, and what gets loaded.
#include "security/certificate_picker.h"

#include <fstream>

#include <gtest/gtest.h>

#include "security/doc_ssl.h"
#include "util/engine_exception.h"
#include "security/secret_prompt.h"
#include "support/environment.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace orvo {
namespace {

using testing::CertRequest;

// The picker script writes one argument per line, so each line read here is one argument; an
// argument with a line break inside would show up as two.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Runs the real selection in DocSSL over two PKCS#12 files, with a shell script in place of the
// dialog. The tests steer the script through environment variables, which it inherits from this
// process.
class CertificatePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remembered passwords belong to the process and not to the fixture, so they are dropped both
    // before and after each test.
    ForgetSecrets();
    const auto folder = dir_.path() / "certificados";
    // The second serial begins with a byte above 7F, so it is shown and answered as 008B02.
    for (const auto& [file, serial, cn] : {std::tuple{"a.pfx", "0A01", "EMPRESA A LTDA:11222333000181"},
                                           std::tuple{"b.pfx", "8B02", "FULANO DE TAL:52998224725"}}) {
      CertRequest pedido;
      pedido.serial_hex = serial;
      pedido.cn = cn;
      pedido.bits = 1024;
      pedido.not_after_at = 1893456000;  // 2030-01-01 00:00 UTC
      testing::WriteFile(folder / file, pki_.Pkcs12(pki_.Issue(pedido), "senha", testing::Pkcs12Cipher::kModern, false,
                                                    std::string("Apelido ") + file));
    }
    args_ = dir_.path() / "picker-args.txt";
    stdin_ = dir_.path() / "picker-stdin.txt";
    // The picker records its arguments and whatever it can read on stdin,
    // then answers as PICKER_ANSWER and PICKER_EXIT say.
    picker_ = testing::WriteScript(dir_.path() / "picker.sh",
                                   "for a in \"$@\"; do echo \"$a\"; done > '" + args_.string() + "'\n"
                                   "cat > '" + stdin_.string() + "'\n"
                                   "[ -n \"$PICKER_ANSWER\" ] && echo \"$PICKER_ANSWER\"\n"
                                   "[ -n \"$PICKER_STDERR\" ] && echo \"$PICKER_STDERR\" >&2\n"
                                   "exit ${PICKER_EXIT:-0}");
    const auto askpass = testing::WriteScript(dir_.path() / "askpass.sh", "echo senha");
    env_.Set("ORVO_PICKER", picker_.string());
    env_.Set("ORVO_ASKPASS", askpass.string());
    env_.Set("ORVO_PKCS12_DIR", folder.string());
    env_.Set("XDG_CACHE_HOME", (dir_.path() / "cache").string());
    // With tokens and NSS switched off, the list holds just the two files, which the exact
    // comparison of the picker's arguments relies on.
    env_.Set("ORVO_PKCS11_MODULES", "none");
    env_.Set("ORVO_NSS_DB", "none");
    // No value removes the variable; a serial set outside the test would skip the dialog.
    env_.Set("ORVO_CERT_SERIAL", std::nullopt);
    env_.Set("TZ", "UTC");
    // The end of validity is midnight UTC, so any zone west of it would show 31/12/2029 instead of
    // 01/01/2030.
    tzset();
    ssl_.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  }
  void TearDown() override {
    ForgetSecrets();
    // env_ puts its variables back only when the fixture is destroyed, after TearDown. TZ is
    // removed by hand so that tzset no longer sees UTC.
    unsetenv("TZ");
    tzset();
  }

  // Declared first and so destroyed last: the scripts and files stay in place until the other
  // members are gone.
  testing::TempDir dir_;
  testing::TestPki pki_;
  testing::ScopedEnv env_;
  std::filesystem::path picker_, args_, stdin_;
  DocSSL ssl_;
};

TEST_F(CertificatePickerTest, ChosenCertificateIsLoaded) {
  env_.Set("PICKER_ANSWER", "008B02");
  EXPECT_EQ(ssl_.SelecionarCertificado(), "008B02");
  EXPECT_TRUE(ssl_.CertificadoLido());
  EXPECT_EQ(ssl_.NumeroSerie(), "008B02");
  EXPECT_EQ(ssl_.CertCNPJ(), "52998224725");

  // After the options come the rows as one flat run of values, six for each certificate to match
  // the six columns. The first column is hidden from the user but is the one printed, so the
  // answer is the serial alone.
  const std::vector<std::string> expected = {
      "--list", "--title=Selecione um Certificado", "--text=Selecione o Certificado que deseja utilizar:",
      "--column=Série", "--column=Emitido para", "--column=CNPJ/CPF", "--column=Emitido por",
      "--column=Data de validade", "--column=Nome amigável", "--hide-column=1", "--print-column=1",
      "--width=900", "--height=360",
      "0A01", "EMPRESA A LTDA", "11222333000181", "AC TESTE", "01/01/2030", "Apelido a.pfx",
      "008B02", "FULANO DE TAL", "52998224725", "AC TESTE", "01/01/2030", "Apelido b.pfx"};
  EXPECT_EQ(ReadLines(args_), expected);
  EXPECT_EQ(testing::ReadFile(stdin_), "");  // the picker never sees the browser's messages
}

TEST_F(CertificatePickerTest, CancelledOrClosedDialogLoadsNothing) {
  for (const char* exit_code : {"1", "0"}) {  // cancel button; closing with nothing chosen
    SCOPED_TRACE(exit_code);
    env_.Set("PICKER_EXIT", exit_code);
    // No answer is printed in either case, so even exit status 0 counts as a cancel: an empty
    // serial comes back and nothing is thrown.
    EXPECT_EQ(ssl_.SelecionarCertificado(), "");
    EXPECT_FALSE(ssl_.CertificadoLido());
  }
}

TEST_F(CertificatePickerTest, FailingDialogIsAnError) {
  // Status 1 can mean a cancel, but any answerless end like this 5 must be reported.
  env_.Set("PICKER_EXIT", "5");
  EXPECT_THROW(ssl_.SelecionarCertificado(), EngineException);
  // zenity without a display ends like a cancel; that must not read as one.
  env_.Set("PICKER_EXIT", "1");
  // The exit status is the same as for the cancel button, so only the text on stderr can tell the
  // two apart.
  env_.Set("PICKER_STDERR", "(zenity:1): Gtk-WARNING **: 20:20:28.905: cannot open display: ");
  try {
    ssl_.SelecionarCertificado();
    FAIL() << "no error without a display";
  } catch (const EngineException& e) {
    EXPECT_STREQ(e.what(), "Não foi possível exibir a seleção de certificados: sem acesso à tela (DISPLAY)");
  }
  // Nothing is started now, so the exit status and stderr text set above play no part.
  env_.Set("ORVO_PICKER", (dir_.path() / "nao-existe").string());
  try {
    ssl_.SelecionarCertificado();
    FAIL() << "no error for a missing picker";
  } catch (const EngineException& e) {
    EXPECT_NE(std::string(e.what()).find("Não foi possível exibir a seleção de certificados"), std::string::npos);
  }
}

TEST_F(CertificatePickerTest, PreselectedSerialSkipsTheDialog) {
  // Lower case and a space, yet it has to select 0A01.
  env_.Set("ORVO_CERT_SERIAL", "0a 01");
  env_.Set("PICKER_EXIT", "5");  // would fail if shown
  EXPECT_EQ(ssl_.SelecionarCertificado(), "0A01");
  EXPECT_EQ(ssl_.CertRazaoSocial(), "EMPRESA A LTDA");
  // The script creates this file as its first step, so its absence shows that the picker never
  // ran.
  EXPECT_FALSE(std::filesystem::exists(args_));

  env_.Set("ORVO_CERT_SERIAL", "0BAD");
  try {
    ssl_.SelecionarCertificado();
    FAIL() << "missing certificate loaded";
  } catch (const EngineException& e) {
    EXPECT_STREQ(e.what(), "Certificado Série: \"0BAD\", não encontrado!");
  }
  // The first half of the test left 0A01 loaded. A failed selection has to drop it, or the caller
  // could go on to sign with a certificate that was not asked for.
  EXPECT_FALSE(ssl_.CertificadoLido());
}

}  // namespace
}  // namespace orvo
