// The support subcommands `assinar` and `validar`, run as a user runs them:
// the built executable with its arguments and environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "security/xml_sign_fixture.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::Contar;
using testing::Fixture;
using testing::RunResult;
using testing::TempDir;

// Runs `assinar` and `validar` as child processes and judges them by exit status, output streams
// and the files they leave. SetUp lays out schemas, a PKCS#12 file, a password helper and an
// unsigned event in a temporary folder, and env_ points the executable at them. Orvo reads env_ at
// each call, so a test changes the set-up by editing that map before it runs a command. In these
// tests status 0 is success, 1 an invalid document or an expired certificate, and 2 a usage error
// or a command that could not do its work.
class CliEventoTest : public testing::TesteComPki {
 protected:
  void SetUp() override {
    testing::CriarPastaSchemas(dir_.path() / "data" / "Schemas");
    testing::WriteFile(dir_.path() / "pfx" / "empresa.pfx", pki_->pfx);
    // The password stands between single quotes in the script, so it must not contain one. printf
    // '%s' prints it without a trailing newline.
    const fs::path askpass = testing::WriteScript(dir_.path() / "askpass.sh", "printf '%s' '" + pki_->senha + "'\n");
    // With tokens and NSS set to "none", the PKCS#12 folder is the one store left. HOME and the
    // settings path lie in the temporary folder, which keeps the user's own configuration out of
    // the run.
    env_ = {{"ORVO_DATA_DIR", (dir_.path() / "data").string()},
            {"ORVO_PKCS12_DIR", (dir_.path() / "pfx").string()},
            {"ORVO_CERT_SERIAL", pki_->certificado.serial_text},
            {"ORVO_ASKPASS", askpass.string()},
            {"ORVO_PKCS11_MODULES", "none"},
            {"ORVO_NSS_DB", "none"},
            {"ORVO_SETTINGS", (dir_.path() / "sem-configuracao.json").string()},
            {"XDG_CACHE_HOME", (dir_.path() / "cache").string()},
            {"HOME", dir_.str()}};
    entrada_ = dir_.Write("evento.xml", Fixture("evento_s1000.xml")).string();
  }

  RunResult Orvo(const std::vector<std::string>& args) {
    testing::RunOptions options;
    options.args = args;
    options.env = env_;
    // Erasing the entry from env_ is not enough, since the child could still inherit the variable
    // from the test's own process.
    if (env_.count("ORVO_CERT_SERIAL") == 0) options.unset_env.push_back("ORVO_CERT_SERIAL");
    return testing::Run(testing::HostBinary(), options);
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::string entrada_;
};

TEST_F(CliEventoTest, SignsToAFileAndTheEventsSchemaAcceptsIt) {
  const std::string saida = (dir_.path() / "assinado.xml").string();
  RunResult r = Orvo({"assinar", entrada_, "-o", saida});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string assinado = testing::ReadFile(saida);
  std::string verificacao;
  EXPECT_EQ(pki_->VerificarComXmlsec(assinado, {}, &verificacao), 0) << verificacao;

  r = Orvo({"validar", saida});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Documento válido"), std::string::npos) << r.out;

  // Signing the signed file again replaces its signature.
  r = Orvo({"assinar", saida});
  // Without -o the signed document goes to stdout, so r.out is the XML itself in the checks below.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // A second signature added beside the first would make this count 2.
  EXPECT_EQ(Contar(r.out, "</Signature>"), 1u);
  EXPECT_EQ(pki_->VerificarComXmlsec(r.out, {}, &verificacao), 0) << verificacao;
}

TEST_F(CliEventoTest, ExitStatusTellsValidInvalidAndErrors) {
  // no_stderr is text that stderr must contain, for each status in the table.
  struct Caso {
    const char* nome;
    std::vector<std::string> args;
    int status;
    std::string no_stderr;
  };
  const std::string schema = (dir_.path() / "data" / "Schemas" / testing::kSchemaS1000).string();
  const std::string ausente = (dir_.path() / "nada.xsd").string();
  const std::string desconhecido = dir_.Write("desconhecido.xml", "<eSocial><evtNada Id=\"ID1\"/></eSocial>").string();
  // Status 1 means that validation ran and rejected the document; 2 means that the command could
  // not get that far. The same entrada_ gives 1 with a schema that exists and 2 with one that does
  // not.
  const std::vector<Caso> casos = {
      {"unsigned event is invalid", {"validar", entrada_}, 1, " --> 1871 - "},
      {"explicit schema", {"validar", entrada_, "--schema", schema}, 1, "Missing child element(s)"},
      {"missing schema",
       {"validar", entrada_, "--schema", ausente},
       2,
       "Arquivo \r\n" + ausente + "\r\nNão encontrado"},
      {"unknown event", {"validar", desconhecido}, 2, "Evento não identificado"},
      {"missing input", {"validar", (dir_.path() / "nada.xml").string()}, 2, "Não foi possível ler o arquivo"},
      {"no arguments", {"validar"}, 2, "uso: native.app.orvo validar"},
      {"unknown option", {"assinar", entrada_, "--x"}, 2, "uso: native.app.orvo assinar"},
      {"unknown event to sign", {"assinar", desconhecido}, 2, "Evento não identificado"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    RunResult r = Orvo(c.args);
    EXPECT_EQ(r.exit_code, c.status) << r.err;
    EXPECT_NE(r.err.find(c.no_stderr), std::string::npos) << r.err;
  }
}

TEST_F(CliEventoTest, SigningWithACertificateNotInAnyStoreFails) {
  // No certificate in the PKCS#12 folder has this serial. The command must not fall back to the
  // one that is there, and its message has to name the serial asked for.
  env_["ORVO_CERT_SERIAL"] = "0102030405";
  RunResult r = Orvo({"assinar", entrada_});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("0102030405"), std::string::npos) << r.err;
}

// `assinar` refuses an expired certificate as the browser's commands do,
// whether it was chosen in the picker or named by ORVO_CERT_SERIAL.
TEST_F(CliEventoTest, ExpiredCertificateIsRefused) {
  testing::TestPki pki;
  testing::CertRequest pedido;
  pedido.serial_hex = "0F0F";
  pedido.bits = 1024;
  pedido.not_before_at = 1577836800;  // 2020-01-01 00:00 UTC
  pedido.not_after_at = 1704067199;   // 2023-12-31 23:59:59 UTC
  testing::WriteFile(dir_.path() / "vencido" / "vencido.pfx", pki.Pkcs12(pki.Issue(pedido), ""));
  env_["ORVO_PKCS12_DIR"] = (dir_.path() / "vencido").string();
  // The expected message holds a time of day, 23:59:59, so the child runs in a fixed time zone.
  env_["TZ"] = "UTC";
  const fs::path picker = testing::WriteScript(dir_.path() / "picker.sh", "echo 1:0F0F");
  const std::string saida = (dir_.path() / "assinado.xml").string();
  // Changes to env_ last into the next pass, so the order matters: the first pass runs with the
  // serial and no picker set, the second removes the serial and adds the picker.
  for (const bool pelo_seletor : {false, true}) {
    SCOPED_TRACE(pelo_seletor ? "picker" : "ORVO_CERT_SERIAL");
    if (pelo_seletor) {
      env_.erase("ORVO_CERT_SERIAL");
      env_["ORVO_PICKER"] = picker.string();
    } else {
      env_["ORVO_CERT_SERIAL"] = "0F0F";
    }
    RunResult r = Orvo({"assinar", entrada_, "-o", saida});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Certificado Vencido - Vencimento: 31/12/2023 23:59:59\n");
    EXPECT_EQ(r.out, "");
    // Both passes name the same output file, and neither may create it: the refusal has to come
    // before anything is written.
    EXPECT_FALSE(fs::exists(saida));
  }
}

}  // namespace
}  // namespace orvo
