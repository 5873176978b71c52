// The browser's NSS database as a store (made with certutil and pk12util at
// test time): certificates listed without the database password, which is
// asked once when a signature needs the key.
#include "certificates/nss_database.h"

#include <fstream>

#include <gtest/gtest.h>

#include "certificates/certificate_store.h"
#include "platform/settings.h"
#include "security/doc_ssl.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace orvo {
namespace {

// The database, askpass script and log are built once and shared by the suite, so Prompts() counts
// from the start of the suite, not of a test. A second test that signs would have to compare
// against a count taken at its own start.
class NssDatabaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    testing::TestPki pki;
    testing::CertRequest pedido;
    pedido.serial_hex = "0D0D";
    pedido.cn = "EMPRESA NSS LTDA:11444777000161";
    cert_pem_ = new std::string;
    testing::TestCert cert = pki.Issue(pedido);
    *cert_pem_ = cert.CertPem();
    const auto p12 = dir_->path() / "empresa.p12";
    // The file and the database have different passwords, and the askpass script below answers
    // with the database's. The signatures therefore work only if the right one of the two is asked
    // for.
    testing::WriteFile(p12, pki.Pkcs12(cert, "senha do arquivo", testing::Pkcs12Cipher::kModern, false, "Empresa NSS"));
    testing::MakeNssDb(dir_->path() / "nssdb", p12, "senha do arquivo", "senha da base");
    log_ = dir_->path() / "askpass.log";
    // The script appends its argument to the log before it answers, so a question is counted even
    // if the answer is then refused.
    const auto askpass = testing::WriteScript(dir_->path() / "askpass.sh",
                                              "echo \"$1\" >> '" + log_.string() + "'\necho 'senha da base'");
    // The "sql:" prefix selects NSS's cert9.db format. The other sources are switched off here,
    // which lets the test expect exactly one entry in the store.
    setenv("ORVO_NSS_DB", ("sql:" + (dir_->path() / "nssdb").string()).c_str(), 1);
    setenv("ORVO_PKCS11_MODULES", "none", 1);
    unsetenv("ORVO_PKCS12_DIR");
    setenv("ORVO_ASKPASS", askpass.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete cert_pem_;
    delete dir_;
  }

  static int Prompts() {
    // While no question has been asked the log does not exist; the open fails, the loop does not
    // run and the count is 0.
    std::ifstream in(log_);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

  // Pointers, so that the directory is made in SetUpTestSuite and released in TearDownTestSuite
  // instead of living as long as the program's statics.
  static testing::TempDir* dir_;
  static std::string* cert_pem_;
  static std::filesystem::path log_;
};
testing::TempDir* NssDatabaseTest::dir_ = nullptr;
std::string* NssDatabaseTest::cert_pem_ = nullptr;
std::filesystem::path NssDatabaseTest::log_;

TEST_F(NssDatabaseTest, ListsTheUserCertificateAndSignsAfterOnePasswordPrompt) {
  CertificateStore store;
  const std::vector<StoreEntry>& entries = store.List();
  ASSERT_EQ(entries.size(), 1u) << "the imported CA is not the user's certificate";
  EXPECT_EQ(entries[0].numero_serie, "0D0D");
  EXPECT_EQ(entries[0].tipo, SSLTipoCertificado::tpcA1);
  EXPECT_EQ(entries[0].friendly_name, "Empresa NSS");
  // rfind with position 0 can match only at the start, so this is a prefix test; the message
  // prints the whole origin if it fails.
  EXPECT_EQ(entries[0].origin.rfind("NSS: ", 0), 0u) << entries[0].origin;
  // Has to come before the signatures: it shows that listing alone asked nothing, which the final
  // count of 1 could not tell apart.
  EXPECT_EQ(Prompts(), 0);

  DocSSL ssl;
  ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  ssl.SetNumeroSerie("0D0D");
  // The CNPJ is the part of the common name after the colon: "EMPRESA NSS LTDA:11444777000161"
  // gives "11444777000161".
  EXPECT_EQ(ssl.CertCNPJ(), "11444777000161");
  // Two different messages, each checked against the certificate's public key: the second
  // signature has to work from the password given for the first.
  for (int i = 0; i < 2; ++i) {
    const std::string dados = "evento " + std::to_string(i);
    const std::string sig = ssl.CalcHash(std::string_view(dados), SSLDgst::dgstSHA256, SSLHashOutput::outBinary, true);
    EXPECT_TRUE(testing::OpenSslVerifies(*cert_pem_, dados, sig));
  }
  EXPECT_EQ(Prompts(), 1);
}

TEST(NssInitArgs, OpensEveryDatabaseReadOnlyInASlotOfItsOwn) {
  // A path without a prefix gets "sql:", while "dbm:" is kept. Slots count up from 4 and are
  // described as "Base 1" and "Base 2", not by the labels. The first database also appears as the
  // outer configdir.
  EXPECT_EQ(NssInitArgs({{"Base NSS ~/.pki/nssdb", "/home/u/.pki/nssdb"}, {"Firefox, perfil p", "dbm:/ff/p"}}),
            "configdir='sql:/home/u/.pki/nssdb' certPrefix='' keyPrefix='' secmod='secmod.db' flags=readOnly "
            "tokens=<4=[configdir='sql:/home/u/.pki/nssdb' certPrefix='' keyPrefix='' tokenDescription='Base 1' "
            "flags=readOnly] 5=[configdir='dbm:/ff/p' certPrefix='' keyPrefix='' tokenDescription='Base 2' "
            "flags=readOnly]>");
  // These characters delimit the argument string. The quote in the first path would close
  // configdir and let the rest be read as a flags parameter; "]" would end the slot's block and
  // ">" the token list. Such a path is refused, not escaped.
  for (const char* bad : {"/tmp/x' flags=''", "/tmp/a]b", "/tmp/a>b"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(NssInitArgs({{"x", bad}}), SettingsError);
  }
}

// profiles.ini as Firefox writes it: relative and absolute profile folders,
// a profile never started (no database yet), an install section.
TEST(FirefoxProfileDatabases, ReadsEveryProfileWithADatabase) {
  testing::TempDir dir;
  const auto firefox = dir.path() / "firefox";
  const auto absolute = dir.path() / "em outro disco" / "trabalho";
  // Empty files are enough because only their presence counts: cert9.db makes the profile "sql:",
  // cert8.db alone makes it "dbm:". The folder "novo" has neither, so four profile sections give
  // three databases.
  testing::WriteFile(firefox / "abcd.default-esr" / "cert9.db", "");
  testing::WriteFile(absolute / "cert9.db", "");
  testing::WriteFile(firefox / "antigo" / "cert8.db", "");
  std::filesystem::create_directories(firefox / "novo");
  // Profile1 has CRLF line ends and an absolute path with spaces, so a carriage return left on the
  // value would spoil the path. Profile3 has no Name and takes its label from Path. The results
  // follow the order of the sections in the file.
  testing::WriteFile(firefox / "profiles.ini",
                     "[Install4F96D1932A9F858E]\nDefault=abcd.default-esr\nLocked=1\n\n"
                     "[Profile2]\nName=novo\nIsRelative=1\nPath=novo\n\n"
                     "[Profile0]\nName=default-esr\nIsRelative=1\nPath=abcd.default-esr\nDefault=1\n\n"
                     "[Profile1]\r\nName=Trabalho\r\nIsRelative=0\r\nPath=" +
                         absolute.string() +
                         "\r\n\r\n"
                         "[Profile3]\nIsRelative=1\nPath=antigo\n\n"
                         "[General]\nStartWithLastProfile=1\nVersion=2\n");
  const std::vector<NssDatabase> found = FirefoxProfileDatabases(firefox);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].label, "Firefox, perfil default-esr");
  EXPECT_EQ(found[0].database, "sql:" + (firefox / "abcd.default-esr").string());
  EXPECT_EQ(found[1].label, "Firefox, perfil Trabalho");
  EXPECT_EQ(found[1].database, "sql:" + absolute.string());
  EXPECT_EQ(found[2].label, "Firefox, perfil antigo");
  EXPECT_EQ(found[2].database, "dbm:" + (firefox / "antigo").string());
  // A missing Firefox folder is an ordinary case and gives an empty list, not an exception.
  EXPECT_TRUE(FirefoxProfileDatabases(dir.path() / "sem-firefox").empty());
}

}  // namespace
}  // namespace orvo
