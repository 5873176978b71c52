// Choosing the certificate: the picker program with zenity's command line
// (chosen, cancelled, failing), the unattended serial, and what gets loaded.
#include "certificates/certificate_picker.h"

#include <fstream>

#include <gtest/gtest.h>

#include "certificates/dialog.h"
#include "certificates/secret_prompt.h"
#include "security/doc_ssl.h"
#include "support/environment.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

using testing::CertRequest;

// Blank lines inside the file are kept, which matters because empty columns are recorded as blank
// lines. A missing file gives an empty list, not an error.
std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class CertificatePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Passwords are remembered within the process; one left by an earlier test would keep the
    // prompt from running and upset the count of prompts.
    ForgetSecrets();
    const auto folder = dir_.path() / "certificados";
    // 8B02 has its high bit set, so it reads back as 008B02, while 0A01 is unchanged.
    for (const auto& [file, serial, cn] : {std::tuple{"a.pfx", "0A01", "EMPRESA A LTDA:11222333000181"},
                                           std::tuple{"b.pfx", "8B02", "FULANO DE TAL:52998224725"}}) {
      CertRequest pedido;
      pedido.serial_hex = serial;
      pedido.cn = cn;
      pedido.bits = 1024;
      pedido.not_after_at = 1893456000;  // 2030-01-01 00:00 UTC
      // The password must match what the askpass script prints. The friendly name "Apelido b.pfx"
      // differs from the file name, so a row shows whether its file has been opened.
      testing::WriteFile(folder / file, pki_.Pkcs12(pki_.Issue(pedido), "senha", testing::Pkcs12Cipher::kModern, false,
                                                    std::string("Apelido ") + file));
    }
    args_ = dir_.path() / "picker-args.txt";
    stdin_ = dir_.path() / "picker-stdin.txt";
    // The picker records its arguments and whatever it can read on stdin,
    // then answers as PICKER_ANSWER and PICKER_EXIT say.
    picker_ =
        testing::WriteScript(dir_.path() / "picker.sh", "for a in \"$@\"; do echo \"$a\"; done > '" + args_.string() +
                                                            "'\n"
                                                            "cat > '" +
                                                            stdin_.string() +
                                                            "'\n"
                                                            "[ -n \"$PICKER_ANSWER\" ] && echo \"$PICKER_ANSWER\"\n"
                                                            "[ -n \"$PICKER_STDERR\" ] && echo \"$PICKER_STDERR\" >&2\n"
                                                            "exit ${PICKER_EXIT:-0}");
    // Prompts are appended, so the number of lines is the number of times a password was asked
    // for.
    askpass_log_ = dir_.path() / "askpass.log";
    const auto askpass =
        testing::WriteScript(dir_.path() / "askpass.sh", "echo \"$1\" >> '" + askpass_log_.string() + "'\necho senha");
    env_.Set("ORVO_PICKER", picker_.string());
    env_.Set("ORVO_ASKPASS", askpass.string());
    env_.Set("ORVO_PKCS12_DIR", folder.string());
    env_.Set("XDG_CACHE_HOME", (dir_.path() / "cache").string());
    // With these two sources set to "none", the expected lists hold just the two files, whatever
    // is installed on the machine.
    env_.Set("ORVO_PKCS11_MODULES", "none");
    env_.Set("ORVO_NSS_DB", "none");
    // A serial inherited from the caller's environment would skip the dialog that most of these
    // tests are about.
    env_.Set("ORVO_CERT_SERIAL", std::nullopt);
    // The files expire at midnight UTC on 2030-01-01; a zone west of it would list them as
    // 31/12/2029.
    env_.Set("TZ", "UTC");
    tzset();
    ssl_.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  }
  void TearDown() override {
    ForgetSecrets();
    unsetenv("TZ");
    tzset();
  }

  // Members are destroyed in reverse order, so ssl_ goes before the environment and the folder it
  // works with.
  testing::TempDir dir_;
  testing::TestPki pki_;
  testing::ScopedEnv env_;
  std::filesystem::path picker_, args_, stdin_, askpass_log_;
  DocSSL ssl_;
};

// Seven columns mean seven arguments to a row. The first is hidden and is also the one printed, so
// the answer is a row's key and not the text the user sees.
const std::vector<std::string> kOptions = {"--list",
                                           "--title=Selecione um Certificado",
                                           "--text=Selecione o Certificado que deseja utilizar:",
                                           "--column=Chave",
                                           "--column=Emitido para",
                                           "--column=CNPJ/CPF",
                                           "--column=Origem",
                                           "--column=Emitido por",
                                           "--column=Data de validade",
                                           "--column=Nome amigável",
                                           "--hide-column=1",
                                           "--print-column=1",
                                           "--ok-label=Selecionar",
                                           "--cancel-label=Cancelar",
                                           "--width=1100",
                                           "--height=360"};

// The options come first and the cells follow row by row, as one flat list compared in exact
// order.
std::vector<std::string> With(std::vector<std::string> rows) {
  std::vector<std::string> all = kOptions;
  all.insert(all.end(), rows.begin(), rows.end());
  return all;
}

// Files that encrypt their certificate are listed by name, without asking
// anything; the password is asked for the file chosen, and only for it.
TEST_F(CertificatePickerTest, FilesAreListedWithoutPasswordsAndTheChosenOneIsOpened) {
  // A key is the row's position, a colon and the serial; the serial is empty while the file is
  // still unopened.
  env_.Set("PICKER_ANSWER", "2:");
  EXPECT_EQ(ssl_.SelecionarCertificado(), "008B02");
  EXPECT_TRUE(ssl_.CertificadoLido());
  EXPECT_EQ(ssl_.NumeroSerie(), "008B02");
  EXPECT_EQ(ssl_.CertCNPJ(), "52998224725");
  EXPECT_EQ(ReadLines(args_),
            With({"1:", "(protegido por senha: escolha para abrir)", "", "Arquivo a.pfx", "", "", "a.pfx",
                  "2:", "(protegido por senha: escolha para abrir)", "", "Arquivo b.pfx", "", "", "b.pfx"}));
  EXPECT_EQ(ReadLines(askpass_log_), std::vector<std::string>{"Digite a senha do arquivo de certificado b.pfx."});
  EXPECT_EQ(testing::ReadFile(stdin_), "");  // the picker never sees the browser's messages

  // The file read once is listed in full from then on; signing asks nothing
  // more in this run.
  env_.Set("PICKER_ANSWER", "2:008B02");
  EXPECT_EQ(ssl_.SelecionarCertificado(), "008B02");
  // Only b.pfx was opened, so a.pfx keeps its placeholder row. The key of the second row now
  // carries the serial.
  EXPECT_EQ(ReadLines(args_),
            With({"1:", "(protegido por senha: escolha para abrir)", "", "Arquivo a.pfx", "", "", "a.pfx", "2:008B02",
                  "FULANO DE TAL", "52998224725", "Arquivo b.pfx", "AC TESTE", "01/01/2030", "Apelido b.pfx"}));
  EXPECT_FALSE(ssl_.CalcHash(std::string_view("x"), SSLDgst::dgstSHA256, SSLHashOutput::outBinary, true).empty());
  // Still the one prompt from the first choice, after a second selection and a signature.
  EXPECT_EQ(ReadLines(askpass_log_).size(), 1u);
}

TEST_F(CertificatePickerTest, AnswerNamingNoRowIsAnError) {
  // There is no third row; row 1 is listed as "1:", so adding its true serial doesn't match; "x"
  // is no position; and the last answer has no colon.
  for (const char* answer : {"3:", "1:0A01", "x:", "0BAD"}) {
    SCOPED_TRACE(answer);
    env_.Set("PICKER_ANSWER", answer);
    EXPECT_THROW(ssl_.SelecionarCertificado(), EngineException);
    EXPECT_FALSE(ssl_.CertificadoLido());
  }
}

TEST_F(CertificatePickerTest, CancelledOrClosedDialogLoadsNothing) {
  for (const char* exit_code : {"1", "0"}) {  // cancel button; closing with nothing chosen
    SCOPED_TRACE(exit_code);
    env_.Set("PICKER_EXIT", exit_code);
    // Cancelling gives an empty serial and no exception, so callers have to test for it.
    EXPECT_EQ(ssl_.SelecionarCertificado(), "");
    EXPECT_FALSE(ssl_.CertificadoLido());
  }
}

TEST_F(CertificatePickerTest, FailingDialogIsAnError) {
  env_.Set("PICKER_EXIT", "5");
  EXPECT_THROW(ssl_.SelecionarCertificado(), EngineException);
  // zenity without a display ends like a cancel; that must not read as one.
  env_.Set("PICKER_EXIT", "1");
  env_.Set("PICKER_STDERR", "(zenity:1): Gtk-WARNING **: 20:20:28.905: cannot open display: ");
  try {
    ssl_.SelecionarCertificado();
    FAIL() << "no error without a display";
  } catch (const EngineException& e) {
    EXPECT_STREQ(e.what(), "Não foi possível exibir a seleção de certificados: sem acesso à tela (DISPLAY)");
  }
  // PICKER_EXIT and PICKER_STDERR are still set but play no part, since there is no program at
  // this path to run.
  env_.Set("ORVO_PICKER", (dir_.path() / "nao-existe").string());
  try {
    ssl_.SelecionarCertificado();
    FAIL() << "no error for a missing picker";
  } catch (const EngineException& e) {
    EXPECT_NE(std::string(e.what()).find("Não foi possível exibir a seleção de certificados"), std::string::npos);
  }
}

TEST_F(CertificatePickerTest, PreselectedSerialSkipsTheDialog) {
  // Case and spaces don't matter: "0a 01" finds the certificate with serial 0A01.
  env_.Set("ORVO_CERT_SERIAL", "0a 01");
  env_.Set("PICKER_EXIT", "5");  // would fail if shown
  EXPECT_EQ(ssl_.SelecionarCertificado(), "0A01");
  EXPECT_EQ(ssl_.CertRazaoSocial(), "EMPRESA A LTDA");
  // The script creates this file before anything else, so its absence proves that the picker never
  // ran.
  EXPECT_FALSE(std::filesystem::exists(args_));

  env_.Set("ORVO_CERT_SERIAL", "0BAD");
  try {
    ssl_.SelecionarCertificado();
    FAIL() << "missing certificate loaded";
  } catch (const EngineException& e) {
    EXPECT_STREQ(e.what(), "Certificado Série: \"0BAD\", não encontrado!");
  }
  // The first selection had loaded a certificate; the failed one must not leave it in use.
  EXPECT_FALSE(ssl_.CertificadoLido());
}

// zenity's entry dialog reads "_" as a shortcut mark and a backslash as an
// escape; a file name must show as it is.
TEST(EntryDialogText, ShowsTheTextAsWritten) {
  // Underscores and backslashes are doubled, while line breaks and markup characters pass through
  // unchanged. The C++ literals double each backslash once more.
  const std::pair<const char*, const char*> casos[] = {
      {"Digite a senha do arquivo empresa.pfx.", "Digite a senha do arquivo empresa.pfx."},
      {"arquivo minha_empresa_2024.pfx", "arquivo minha__empresa__2024.pfx"},
      {"C:\\certs\\a.pfx", "C:\\\\certs\\\\a.pfx"},
      {"linha 1\nlinha 2 <b>&", "linha 1\nlinha 2 <b>&"},
  };
  for (const auto& [texto, esperado] : casos) {
    SCOPED_TRACE(texto);
    EXPECT_EQ(EntryDialogText(texto), esperado);
  }
}

}  // namespace
}  // namespace orvo
