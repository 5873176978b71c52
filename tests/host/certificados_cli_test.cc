// `native.app.orvo certificados` run as support would run it, over a PKCS#12
// folder, a SoftHSM2 token reached through the default p11-kit proxy, and an
// NSS database without password: every row with its source, nothing asked.
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace orvo {
namespace {

using testing::CertRequest;

// Runs the built executable over certificates issued for the test and checks the JSON and the
// table it prints. SetUp puts two certificates in PKCS#12 files, one in a token and one in an NSS
// database, then describes those stores to the child process through options_. Run changes only
// the arguments, so the tests see the same stores. The password helper records its calls and then
// fails, which lets a test show that listing did not ask for a password.
class CertificadosCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestPki pki;
    auto issue = [&](const char* serial, const char* cn) {
      CertRequest pedido;
      pedido.serial_hex = serial;
      pedido.cn = cn;
      // A 1024-bit key is quicker to generate than a longer one, and SetUp issues four
      // certificates again before each test.
      pedido.bits = 1024;
      return pki.Issue(pedido);
    };
    testing::WriteFile(dir_.path() / "pfx" / "a1.pfx",
                       pki.Pkcs12(issue("0A01", "EMPRESA A1 LTDA:11222333000181"), "a1"));
    // Both files in this folder have a password, so the listing can show them only as unread rows.
    testing::WriteFile(dir_.path() / "pfx" / "cancela.pfx", pki.Pkcs12(issue("0C0C", "CANCELADA"), "x"));

    testing::SoftHsm hsm(dir_.path() / "softhsm");
    hsm.InitToken("ORVO-CLI", "1234");
    hsm.Import("ORVO-CLI", "1234", issue("7B7B", "FULANO DE TAL:52998224725"), 1);

    // Kept outside the pfx folder: it only feeds the NSS database, and inside that folder it would
    // add a fifth row to the listing.
    const auto p12 = dir_.path() / "nss.p12";
    testing::WriteFile(p12, pki.Pkcs12(issue("0D0D", "EMPRESA NSS LTDA:11444777000161"), "n"));
    testing::MakeNssDb(dir_.path() / "nssdb", p12, "n");

    const auto askpass = testing::WriteScript(
        dir_.path() / "askpass.sh", "echo \"$1\" >> '" + (dir_.path() / "askpass.log").string() + "'; exit 1");
    options_.env = {{"ORVO_PKCS12_DIR", (dir_.path() / "pfx").string()},  {"ORVO_ASKPASS", askpass.string()},
                    {"XDG_CACHE_HOME", (dir_.path() / "cache").string()}, {"SOFTHSM2_CONF", hsm.Conf().string()},
                    {"ORVO_NSS_DB", (dir_.path() / "nssdb").string()},    {"TZ", "UTC"}};
    // A value inherited from the caller's environment could bring in other modules, choose a
    // serial or load a settings file, so these are removed from the child's environment.
    options_.unset_env = {"ORVO_PKCS11_MODULES", "ORVO_CERT_SERIAL", "ORVO_SETTINGS"};
  }

  testing::RunResult Run(std::vector<std::string> args) {
    options_.args = std::move(args);
    return testing::Run(testing::HostBinary(), options_);
  }

  testing::TempDir dir_;
  testing::RunOptions options_;
};

TEST_F(CertificadosCliTest, ListsEverySourceAsJson) {
  // Listing asks no password: the files that need one are listed unread.
  testing::RunResult r = Run({"certificados", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const nlohmann::json lista = nlohmann::json::parse(r.out);
  ASSERT_EQ(lista.size(), 4u) << r.out;
  // The helper's first call would create this log, so empty text means that it never ran.
  EXPECT_EQ(testing::ReadFile(dir_.path() / "askpass.log"), "");
  std::map<std::string, nlohmann::json> by_serial;
  for (const auto& c : lista) {
    // Unread rows are left out because their numero_serie is null, and get<std::string>() throws
    // on null.
    if (c.at("lido") == true) by_serial[c.at("numero_serie").get<std::string>()] = c;
  }
  // Rows in the order ORVO_CERT_SERIAL searches: tokens, NSS, files.
  EXPECT_EQ(lista[0].at("numero_serie"), "7B7B");
  EXPECT_EQ(lista[1].at("numero_serie"), "0D0D");
  EXPECT_EQ(lista[2].at("lido"), false);
  EXPECT_EQ(lista[2].at("origem_curta"), "Arquivo a1.pfx");
  EXPECT_EQ(lista[3].at("lido"), false);
  EXPECT_TRUE(lista[3].at("numero_serie").is_null());
  EXPECT_EQ(lista[3].at("origem_curta"), "Arquivo cancela.pfx");
  EXPECT_EQ(lista[3].at("origem"), "PKCS#12: " + (dir_.path() / "pfx" / "cancela.pfx").string());

  const nlohmann::json& token = by_serial.at("7B7B");
  // The cn is split at its colon: the text before it becomes razao_social and the digits after it
  // cnpj, even when there are 11 of them instead of 14.
  EXPECT_EQ(token.at("cnpj"), "52998224725");
  EXPECT_EQ(token.at("razao_social"), "FULANO DE TAL");
  EXPECT_EQ(token.at("tipo"), "A1");
  EXPECT_TRUE(token.at("chave_privada").is_null());  // hidden until login
  EXPECT_NE(token.at("origem").get<std::string>().find("PKCS#11: ORVO-CLI ("), std::string::npos);
  EXPECT_NE(token.at("origem").get<std::string>().find("p11-kit-proxy"), std::string::npos);
  EXPECT_EQ(token.at("origem_curta"), "Token ORVO-CLI");

  const nlohmann::json& nss = by_serial.at("0D0D");
  EXPECT_EQ(nss.at("cnpj"), "11444777000161");
  EXPECT_EQ(nss.at("chave_privada"), true);
  EXPECT_EQ(nss.at("tipo"), "A1");
  EXPECT_EQ(nss.at("subject").get<std::string>().substr(0, 22), "C=BR, O=ICP-Brasil, OU");
  // Only the length is checked: a date and time such as "31/12/2023 23:59:59" takes 10 + 1 + 8 =
  // 19 characters.
  EXPECT_EQ(nss.at("valido_ate").get<std::string>().size(), 19u);
  EXPECT_EQ(nss.at("origem"),
            "NSS: Base NSS " + (dir_.path() / "nssdb").string() + " (sql:" + (dir_.path() / "nssdb").string() + ")");
}

TEST_F(CertificadosCliTest, TableAndUsage) {
  testing::RunResult r = Run({"certificados"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Série", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Chave privada  Origem\n"), std::string::npos) << r.out;
  // The newline before and the space after tie the serial to the first column of a row. Only the
  // two certificates that were read have one to show.
  for (const char* serial : {"7B7B", "0D0D"}) {
    EXPECT_NE(r.out.find(std::string("\n") + serial + " "), std::string::npos) << serial << "\n" << r.out;
  }
  // Each row ends with where the certificate lives; unread files say so.
  EXPECT_NE(r.out.find("(protegido por senha: lido quando escolhido no seletor)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PKCS#12: " + (dir_.path() / "pfx" / "a1.pfx").string() + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");

  r = Run({"certificados", "--xml"});
  // A usage error has its own status, 2, and leaves stdout empty, so a script reading the output
  // gets no partial table.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "uso: native.app.orvo certificados [--json]\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace orvo
