// Signing ahead on worker threads against the sequential road, end to end:
// the built host runs the sign and transmit commands twice on the same
// batches (ORVO_SIGN_WORKERS 0, then 2), each time against fresh HR and
// eSocial simulators, and every effect must come out with the same bytes in
// the same order: event files, requests to both peers, and the reply.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>

#include "commands/comando_esocial_fixture.h"
#include "esocial/esocial_fixture.h"
#include "support/test_pki.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EventoId;
using testing::EventoXml;

const char kRaiz[] = "11222333";
const char kPin[] = "senha-do-pfx";  // what the fixture's askpass answers

class AssinaturaAntecipadaTest : public testing::ComandoEsocialTest {
 protected:
  struct Efeitos {
    json reply;
    std::vector<std::string> hr;                  // operation and body of each request, in order
    std::vector<std::string> esocial;             // path, action and body of each request, in order
    std::map<std::string, std::string> arquivos;  // event files by path under Docs
    std::string log;
  };

  // Rodar runs `comando` on `lotes` in folders of its own named `nome`.
  Efeitos Rodar(const std::string& nome, const std::string& comando, const json& lotes,
                std::map<std::string, std::string> env) {
    testing::EsocialSimulatorOptions options;
    options.client_ca_pem = pki_->ca().CertPem();
    // Signatures are judged by the sign command's tests; here the bytes count.
    options.fixture = {{"verify_signatures", false}};
    esocial_ = std::make_unique<testing::EsocialSimulator>(options);
    testing::WriteFile(work_.path() / "dados" / "eSocialServicos.ini", esocial_->ServicosIni());
    auto hr = Hr(lotes);

    const fs::path docs = work_.path() / ("docs-" + nome);
    env["ORVO_DOCS_DIR"] = docs.string();
    env["ORVO_STATE_DIR"] = (work_.path() / ("estado-" + nome)).string();
    env["ORVO_LOG_DIR"] = (work_.path() / ("log-" + nome)).string();
    Resultado r =
        Executar(*hr, {{"command_id", "cmd"}, {"command_type", comando}, {"token", testing::TokenForSlug("acme")}},
                 std::chrono::seconds(300), env);
    EXPECT_EQ(r.run.exit_code, 0) << r.run.err;

    Efeitos e;
    e.reply = r.reply;
    for (const json& q : hr->Requests())
      e.hr.push_back(q["operation"].get<std::string>() + "\n" + q["body"].get<std::string>());
    for (const json& q : esocial_->Requests()) {
      e.esocial.push_back(q["path"].get<std::string>() + "\n" + q["soap_action"].dump() + "\n" +
                          q["body"].get<std::string>());
    }
    // The SOAP documents kept beside the event files are named by the second
    // they were written in, which differs from run to run; their bytes are
    // the requests and answers compared above.
    const std::regex documento_soap(R"(\d{14}-.*)");
    for (const auto& f : fs::recursive_directory_iterator(docs)) {
      if (!f.is_regular_file() || std::regex_match(f.path().filename().string(), documento_soap)) continue;
      e.arquivos[fs::relative(f.path(), docs).string()] = LerArquivo(f.path());
    }
    e.log = LerArquivo(work_.path() / ("log-" + nome) / "native.app.orvo.log");
    return e;
  }

  enum class Falhas { nenhuma, validacao, validacao_e_assinatura };

  // Lotes: `n` batches of `por_lote` events; the third batch has none, and
  // the middle batch may hold an event that fails its schema and one the
  // signer refuses, side by side.
  static json Lotes(int n, int por_lote, Falhas falhas) {
    json lotes = json::array();
    int seq = 0;
    for (int l = 0; l < n; ++l) {
      json eventos = json::array();
      for (int i = 0; l != 2 && i < por_lote; ++i) {
        const std::string id = EventoId(kRaiz, ++seq);
        std::string xml = EventoXml("evtAdmissao", id, "<trabalhador><nome>José da Conceição</nome></trabalhador>");
        const bool meio = l == n / 2 && falhas != Falhas::nenhuma;
        if (meio && i == por_lote / 2) {
          xml = "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtDeslig/v_S_01_02_00\"><evtDeslig Id=\"" + id +
                "\"><semIdeEvento/></evtDeslig></eSocial>";
        } else if (meio && i == por_lote / 2 + 1 && falhas == Falhas::validacao_e_assinatura) {
          xml = "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtAdmissao/v_S_01_02_00\"><evtAdmissao Id=\"" +
                id + "\"><ideEvento></evtAdmissao></eSocial>";
        }
        eventos.push_back(Evento(id, "evtNaoPeriodico", xml));
      }
      lotes.push_back(Lote("L" + std::to_string(l + 1), eventos));
    }
    return lotes;
  }

  static void EsperarIguais(const Efeitos& sequencial, const Efeitos& antecipado) {
    EXPECT_EQ(antecipado.reply, sequencial.reply);
    EXPECT_TRUE(antecipado.hr == sequencial.hr) << "HR requests differ";
    EXPECT_TRUE(antecipado.esocial == sequencial.esocial) << "eSocial requests differ";
    EXPECT_EQ(antecipado.arquivos.size(), sequencial.arquivos.size());
    std::string diferentes;
    for (const auto& [caminho, bytes] : sequencial.arquivos) {
      auto it = antecipado.arquivos.find(caminho);
      if (it == antecipado.arquivos.end() || it->second != bytes) diferentes += " " + caminho;
    }
    for (const auto& [caminho, bytes] : antecipado.arquivos) {
      if (!sequencial.arquivos.contains(caminho)) diferentes += " +" + caminho;
    }
    EXPECT_EQ(diferentes, "") << "files that differ";
  }

  // Antecipou is the number of workers the run's log says signed ahead.
  static int Antecipou(const Efeitos& e) {
    const std::string marca = "Assinatura antecipada: ";
    const std::size_t p = e.log.find(marca);
    return p == std::string::npos ? 0 : std::stoi(e.log.substr(p + marca.size()));
  }
};

TEST_F(AssinaturaAntecipadaTest, SameBytesInTheSameOrderAsTheSequentialRoad) {
  // The batch holding an event the signer refuses fails the batch schema and
  // stops a transmit run; the sign command goes on past it.
  struct Caso {
    const char* comando;
    Falhas falhas;
    std::size_t envios;
  };
  for (const Caso& c : {Caso{"assinar_eventos_1.5", Falhas::validacao_e_assinatura, 0},
                        Caso{"transmitir_eventos_1.5", Falhas::validacao, 19}}) {
    SCOPED_TRACE(c.comando);
    const json lotes = Lotes(20, 50, c.falhas);
    const std::string nome = c.comando;
    Efeitos sequencial = Rodar(nome + "-0", c.comando, lotes, {{"ORVO_SIGN_WORKERS", "0"}});
    Efeitos antecipado = Rodar(nome + "-2", c.comando, lotes, {{"ORVO_SIGN_WORKERS", "2"}});
    EXPECT_EQ(Antecipou(sequencial), 0) << sequencial.log;
    EXPECT_EQ(Antecipou(antecipado), 2) << antecipado.log;

    // The run did what it should: the bad events are named, every event has
    // its file, every batch went back.
    EXPECT_EQ(sequencial.reply["message"], "Erro ao carregar XML");
    const std::string descricao = sequencial.reply["description"];
    EXPECT_EQ(descricao.rfind("Evento(s) não assinado(s):\r\n" + EventoId(kRaiz, 476) + ": Falha na validação", 0), 0u)
        << descricao;
    EXPECT_EQ(descricao.find("\r\n" + EventoId(kRaiz, 477) + ": ") != std::string::npos,
              c.falhas == Falhas::validacao_e_assinatura)
        << descricao;
    EXPECT_EQ(sequencial.arquivos.size(), 950u);
    int devolvidos = 0;
    for (const std::string& q : sequencial.hr) devolvidos += q.rfind("ProcessarLoteEnviado\n", 0) == 0 ? 1 : 0;
    EXPECT_EQ(devolvidos, 20);
    EXPECT_EQ(sequencial.esocial.size(), c.envios);

    EsperarIguais(sequencial, antecipado);
  }
}

TEST_F(AssinaturaAntecipadaTest, TokensSignAheadOnlyWhenTheirSlotIsSoftware) {
  testing::SoftHsm hsm(work_.path() / "hsm");
  hsm.InitToken("empresa", kPin);
  hsm.Import("empresa", kPin, *cert_, 1);
  const json lotes = Lotes(5, 8, Falhas::nenhuma);
  struct Caso {
    const char* nome;
    std::string modulo;
    int trabalhadores;  // signing ahead with the setting at 2
  };
  const Caso casos[] = {
      {"software token", testing::SoftHsm::ModulePath(), 2},
      {"token in a hardware slot", ORVO_TEST_PKCS11_HARDWARE_SLOT, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    std::map<std::string, std::string> env = {{"ORVO_PKCS12_DIR", ""},
                                              {"ORVO_PKCS11_MODULES", c.modulo},
                                              {"SOFTHSM2_CONF", hsm.Conf().string()},
                                              {"ORVO_TEST_PKCS11_TARGET", testing::SoftHsm::ModulePath()}};
    const std::string nome = c.trabalhadores ? "software" : "hardware";
    env["ORVO_SIGN_WORKERS"] = "0";
    Efeitos sequencial = Rodar(nome + "-0", "transmitir_eventos_1.5", lotes, env);
    env["ORVO_SIGN_WORKERS"] = "2";
    Efeitos antecipado = Rodar(nome + "-2", "transmitir_eventos_1.5", lotes, env);
    EXPECT_EQ(Antecipou(antecipado), c.trabalhadores) << antecipado.log;
    EXPECT_EQ(sequencial.reply["message"], "SUCCESS_TRANS");
    EXPECT_EQ(sequencial.arquivos.size(), 32u);
    EXPECT_EQ(sequencial.esocial.size(), 4u);
    EsperarIguais(sequencial, antecipado);
  }
}

}  // namespace
}  // namespace orvo
