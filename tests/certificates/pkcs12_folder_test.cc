// A folder of PKCS#12 files as the store: listed without a password, a file
// read when first chosen and kept in a per-user cache of the public
// certificates, the password asked again (once) to sign, refused passwords,
// and the files that cannot be listed.
#include "certificates/pkcs12_folder.h"

#include <fstream>

#include <gtest/gtest.h>

#include "certificates/certificate_store.h"
#include "certificates/secret_prompt.h"
#include "platform/date_time.h"
#include "security/doc_ssl.h"
#include "support/environment.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

using testing::CertRequest;
using testing::TestCert;

// Counts lines, not questions: a question with a line break in it counts as two. A file that does
// not exist yet gives 0.
int Lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// Each test has its own folder, cache and log, but remembered and refused passwords belong to the
// process, so they are cleared before and after. Calling ForgetSecrets() in mid-test stands for a
// new run of the program: what was kept in memory is gone and the cache on disk remains.
class Pkcs12FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ForgetSecrets();
    folder_ = dir_.path() / "certificados";
    cache_ = dir_.path() / "cache";
    log_ = dir_.path() / "askpass.log";
    // The password of each file is the file's name before the dot; "cancela"
    // cancels and "errada" answers wrongly.
    askpass_ = testing::WriteScript(dir_.path() / "askpass.sh",
                                    "echo \"$1\" >> '" + log_.string() +
                                        "'\n"
                                        "case \"$1\" in\n"
                                        "  *cancela*) exit 1;;\n"
                                        "  *errada*) echo nada;;\n"
                                        "  *) echo \"$1\" | head -n 1 | sed 's/.*de certificado //; s/\\..*//';;\n"
                                        "esac");
    env_.Set("ORVO_ASKPASS", askpass_.string());
    env_.Set("ORVO_PKCS12_DIR", folder_.string());
    env_.Set("XDG_CACHE_HOME", cache_.string());
    // The other sources are off, so the indexes passed to Complete() count only the files of this
    // folder.
    env_.Set("ORVO_PKCS11_MODULES", "none");
    env_.Set("ORVO_NSS_DB", "none");
    env_.Set("ORVO_CERT_SERIAL", std::nullopt);
  }
  void TearDown() override { ForgetSecrets(); }

  TestCert Add(const std::string& file, const std::string& serial, bool without_key = false,
               testing::Pkcs12Cipher cipher = testing::Pkcs12Cipher::kModern, bool expired = false) {
    CertRequest pedido;
    pedido.serial_hex = serial;
    pedido.bits = 1024;
    if (expired) {
      // Offsets in seconds, 86400 to a day: valid from 30 days ago until yesterday.
      pedido.not_before = -30L * 86400;
      pedido.not_after = -86400;
    }
    TestCert cert = pki_.Issue(pedido);
    // Has to agree with what the askpass script cuts out of the question: "... de certificado
    // a1.pfx" gives "a1". Both stop at the first dot, so a name with more dots still matches.
    const std::string password = file.substr(0, file.find('.'));
    // The friendly name differs from the file name, which lets tests tell an entry that was read
    // ("Apelido a1") from one known by name only ("a1.pfx").
    testing::WriteFile(folder_ / file, pki_.Pkcs12(cert, password, cipher, without_key, "Apelido " + password));
    return cert;
  }

  std::vector<std::string> Serials(CertificateStore& store) {
    std::vector<std::string> out;
    for (const StoreEntry& e : store.List()) out.push_back(e.numero_serie);
    return out;
  }

  // Members are destroyed in reverse order, so dir_, declared first, outlives the environment
  // settings that point into it.
  testing::TempDir dir_;
  testing::TestPki pki_;
  testing::ScopedEnv env_;
  std::filesystem::path folder_, cache_, log_, askpass_;
};

// Listing asks nothing: a file that needs its password is listed by name
// until it is chosen once; from then on the cache lists it in full.
TEST_F(Pkcs12FolderTest, ListsWithoutAskingAndReadsAFileOnceChosen) {
  // The files differ on purpose: b2 has an upper-case extension and no private key, c3 uses an
  // older cipher, and leia-me.txt must be left out because of its extension.
  Add("a1.pfx", "0A01");
  Add("b2.P12", "0B02", true);
  Add("c3.pfx", "0C03", false, testing::Pkcs12Cipher::kRc2);
  CertRequest aberto;
  aberto.serial_hex = "0D04";
  aberto.bits = 1024;
  testing::WriteFile(folder_ / "d4.pfx",
                     pki_.Pkcs12(pki_.Issue(aberto), "", testing::Pkcs12Cipher::kModern, false, "Sem senha"));
  testing::WriteFile(folder_ / "leia-me.txt", "não é certificado");
  {
    CertificateStore store;
    EXPECT_EQ(Serials(store), (std::vector<std::string>{"", "", "", "0D04"}));
    EXPECT_EQ(Lines(log_), 0);
    // The reference is used again after Complete(), which fills in the entry in place: e[0] goes
    // from "a1.pfx" with no certificate to "Apelido a1" with its key.
    const std::vector<StoreEntry>& e = store.List();
    EXPECT_EQ(e[0].certificate, nullptr);
    EXPECT_EQ(e[0].friendly_name, "a1.pfx");
    EXPECT_EQ(e[0].origem, "Arquivo a1.pfx");
    EXPECT_EQ(e[3].friendly_name, "Sem senha");
    EXPECT_EQ(store.Complete(0).numero_serie, "0A01");
    EXPECT_EQ(store.Complete(1).numero_serie, "0B02");
    // One question for each of the two files completed; c3.pfx was not chosen and is still unread.
    EXPECT_EQ(Lines(log_), 2);
    EXPECT_EQ(e[0].friendly_name, "Apelido a1");
    EXPECT_EQ(e[0].tipo, SSLTipoCertificado::tpcA1);
    EXPECT_EQ(e[0].has_private_key, std::optional<bool>(true));
    EXPECT_EQ(e[1].has_private_key, std::optional<bool>(false));
  }
  ForgetSecrets();  // a later run
  // Nothing in memory is left from the first store, so the serials of a1 and b2 must come from the
  // cache, as must the fact that b2 has no key. c3 was not opened and still has no serial. The log
  // stays at 2 lines.
  CertificateStore store;
  EXPECT_EQ(Serials(store), (std::vector<std::string>{"0A01", "0B02", "", "0D04"}));
  EXPECT_EQ(Lines(log_), 2);
  EXPECT_EQ(store.List()[1].has_private_key, std::optional<bool>(false));
}

TEST_F(Pkcs12FolderTest, ExpiredCertificatesAreListedToo) {
  Add("a1.pfx", "0A01");
  Add("vencido.pfx", "0F0F", false, testing::Pkcs12Cipher::kModern, true);
  {
    // Opening both files once puts their public certificates in the cache. Without this the engine
    // below would know them by name only, with no serial, expiry date or CNPJ to check.
    CertificateStore store;
    store.List();
    store.Complete(0);
    store.Complete(1);
  }
  DocSSL ssl;
  ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  ssl.LerCertificadosStore();
  ListaCertificados& lista = ssl.ListaCertificados();
  ASSERT_EQ(lista.Count(), 2u);
  EXPECT_EQ(lista[1].NumeroSerie(), "0F0F");
  EXPECT_LT(lista[1].DataVenc(), Now());
  EXPECT_EQ(lista[1].CNPJ(), "11222333000181");
  EXPECT_EQ(lista[1].Tipo(), SSLTipoCertificado::tpcA1);
}

TEST_F(Pkcs12FolderTest, SigningInALaterRunAsksThePasswordOnce) {
  TestCert cert = Add("a1.pfx", "0A01");
  {
    // Completing the entry stores its certificate in the cache, which is how the engine below can
    // find the file by serial before it has the password.
    CertificateStore store;
    store.List();
    store.Complete(0);
  }
  ForgetSecrets();
  // Taken after the question that Complete() asked, so that only those of the later run are
  // counted.
  const int before = Lines(log_);

  DocSSL ssl;
  ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  // Written with a space and in lower case to show that the serial is normalized before the
  // search: "0a 01" finds "0A01".
  ssl.SetNumeroSerie("0a 01");
  for (int i = 0; i < 3; ++i) {
    const std::string dados = "evento " + std::to_string(i);
    const std::string sig = ssl.CalcHash(std::string_view(dados), SSLDgst::dgstSHA256, SSLHashOutput::outBinary, true);
    EXPECT_TRUE(testing::OpenSslVerifies(cert.CertPem(), dados, sig));
  }
  EXPECT_EQ(Lines(log_), before + 1);
  EXPECT_EQ(ssl.CertTipo(), SSLTipoCertificado::tpcA1);

  // The software key can leave as PKCS#12 protected by Senha.
  DocSSL copia;
  copia.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  // A new engine given nothing but the exported bytes must find both the certificate and its key
  // in them.
  copia.SetDadosPFX(ssl.CertPFXData());
  EXPECT_EQ(copia.CertNumeroSerie(), "0A01");
  EXPECT_NE(copia.ChavePrivada(), nullptr);
}

// A cancelled or wrong password ends the file's use for the run: asked
// once when cancelled, kSecretAttempts times when wrong, then refused at once.
TEST_F(Pkcs12FolderTest, RefusedPasswordIsNotAskedAgainInTheRun) {
  Add("cancela.pfx", "0C0C");
  Add("errada.pfx", "0E0E");
  // A file that is not PKCS#12 gives a warning and no entry, so indexes 0 and 1 below are
  // cancela.pfx and errada.pfx.
  testing::WriteFile(folder_ / "quebrado.pfx", "não é PKCS#12");
  CertificateStore store;
  EXPECT_EQ(Serials(store), (std::vector<std::string>{"", ""}));
  ASSERT_EQ(store.Warnings().size(), 1u);
  EXPECT_NE(store.Warnings()[0].find("quebrado.pfx não é um PKCS#12 válido"), std::string::npos);
  struct Case {
    std::size_t index;
    int questions;
    const char* error;
  };
  for (const Case& c : {Case{0, 1, "Senha do certificado não informada"},
                        Case{1, kSecretAttempts, "A senha do arquivo de certificado errada.pfx está incorreta."}}) {
    SCOPED_TRACE(c.error);
    const int before = Lines(log_);
    // The error has to be the same all four times, though only the first call asks anything.
    for (int vez = 0; vez < 4; ++vez) {
      try {
        store.Complete(c.index);
        FAIL() << "opened without the right password";
      } catch (const EngineException& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
    // Each question is one line, a repeated one two (its attempt number).
    const int lines = Lines(log_) - before;
    // With three attempts a wrong password leaves 1 + 2 * 2 = 5 lines; a cancelled one leaves 1.
    EXPECT_EQ(lines, c.questions == 1 ? 1 : 1 + 2 * (c.questions - 1));
  }
  // This script logs the question as it came, so the line break before the attempt number is part
  // of the text searched for.
  EXPECT_NE(testing::ReadFile(log_).find("Senha incorreta. Digite de novo a senha do arquivo de certificado "
                                         "errada.pfx.\n(tentativa 3 de 3)"),
            std::string::npos);
}

TEST_F(Pkcs12FolderTest, FileReplacedAfterListingIsNotSignedWith) {
  Add("a1.pfx", "0A01");
  DocSSL ssl;
  ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  ssl.SetNumeroSerie("0A01");
  // Loads the certificate while the first file is still there; the order matters, since a file
  // replaced before this would simply be read as the current one.
  ssl.CarregarCertificado();
  Add("a1.pfx", "0A01");  // same serial, new key
  try {
    // File name, serial and password are all unchanged, so none of them reveals the swap. Signing
    // with the new key would give a signature that does not match the certificate already loaded;
    // an error is expected instead.
    ssl.CalcHash(std::string_view("x"), SSLDgst::dgstSHA256, SSLHashOutput::outBinary, true);
    FAIL() << "signed with a replaced file";
  } catch (const EngineException& e) {
    EXPECT_NE(std::string(e.what()).find("foi alterado"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace orvo
