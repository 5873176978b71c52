// Sending a batch through the engine: the settings the web-service calls
// read, an expired certificate refused before anything is sent, and signed
// batches sent over real TLS to the local eSocial simulator, which checks
// the batch schema and every event's signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "esocial/esocial_engine.h"
#include "esocial/esocial_fixture.h"
#include "platform/date_time.h"
#include "platform/settings.h"
#include "support/environment.h"
#include "support/esocial_simulator.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::EventoId;
using testing::EventoXml;

// The first eight digits of the CNPJ 11222333000181 that the simulator test puts in its
// certificate.
constexpr char kRaiz[] = "11222333";
// Expected bare in the text of the send error and wrapped in double quotes in the SOAPAction that
// the simulator records.
constexpr char kAcao[] =
    "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0/ServicoEnviarLoteEventos/"
    "EnviarLoteEventos";

// The flags do not follow the names of the types: teOrgaoPublico sets neither, the four federal
// bodies set the public one, and tePessoaFisica sets both.
TEST(EsocialEngineParametrosTest, SettingsAsTheCallsReadThem) {
  struct Case {
    Empregador tipo;
    bool pessoa_fisica;
    bool orgao_publico;
  };
  const Case kCases[] = {
      {Empregador::tePessoaJuridica, false, false},
      {Empregador::teOrgaoPublico, false, false},
      {Empregador::tePessoaFisica, true, true},
      {Empregador::teOrgaoPublicoExecutivoFederal, false, true},
      {Empregador::teOrgaoPublicoLegislativoFederal, false, true},
      {Empregador::teOrgaoPublicoJudiciarioFederal, false, true},
      {Empregador::teOrgaoPublicoAutonomoFederal, false, true},
  };
  // One engine serves all the cases, so Parametros has to work from the current settings on each
  // call; a flag left over from the previous case would show up here.
  EsocialEngine engine;
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.tipo));
    engine.Configuracoes().geral.tipo_empregador = c.tipo;
    const ParametrosWebServices p = engine.Parametros();
    EXPECT_EQ(p.empregador_pessoa_fisica, c.pessoa_fisica);
    EXPECT_EQ(p.empregador_orgao_publico, c.orgao_publico);
  }

  // Only the employer type has been changed so far, so these are the engine's defaults: restricted
  // production, layout S-1.1, and saving of files but not of SOAP envelopes.
  ParametrosWebServices p = engine.Parametros();
  EXPECT_TRUE(p.producao_restrita);
  EXPECT_EQ(p.versao_df_nome, "v_S_01_01_00");
  EXPECT_EQ(fs::path(p.ini_servicos).filename(), "eSocialServicos.ini");
  EXPECT_TRUE(p.salvar);
  EXPECT_FALSE(p.salvar_soap);
  engine.Configuracoes().web_services.ambiente = TipoAmbiente::taProducao;
  engine.Configuracoes().geral.versao_df = VersaoeSocial::veS01_02_00;
  // p is a snapshot held by value, so it must be fetched again to see the two settings changed
  // above.
  p = engine.Parametros();
  EXPECT_FALSE(p.producao_restrita);
  EXPECT_EQ(p.versao_df, 10.2);
  EXPECT_EQ(p.versao_df_nome, "v_S_01_02_00");
}

// The test PKI is shared by the whole suite, while the folder and the environment belong to one
// test, so the saved files that are counted come from that test alone.
class EnviarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = new testing::TestPki(); }
  static void TearDownTestSuite() { delete pki_; }

  // MakeEngine configures an engine the way the commands do, with its
  // program folder in the test's folder and the certificate in a PFX file.
  std::unique_ptr<EsocialEngine> MakeEngine(const testing::TestCert& cert) {
    const fs::path pfx = dir_.Write("cert.pfx", pki_->Pkcs12(cert, "senha123"));
    testing::CriarSchemasEventos(dir_.path() / "Schemas", {"evtInfoEmpregador", "evtAdmissao"});
    if (!fs::exists(dir_.path() / "Schemas" / "EnvioLoteEventos-v1_1_1.xsd")) {
      testing::CopiarSchemaLote(dir_.path() / "Schemas", false);  // the published batch schema
    }
    auto engine = std::make_unique<EsocialEngine>();
    ConfiguracoeseSocial& c = engine->Configuracoes();
    SelectPlatformLibraries(c);
    c.arquivos.separar_por_cnpj = true;
    c.web_services.ambiente = TipoAmbiente::taProducao;
    // The path and password must be set before CertCNPJ is called below, since the transmitter's
    // number is read from this certificate.
    engine->SSL().SetArquivoPFX(pfx.string());
    engine->SSL().SetSenha("senha123");
    c.geral.id_empregador = kRaiz;
    c.geral.id_transmissor = engine->SSL().CertCNPJ();
    c.geral.versao_df = VersaoeSocial::veS01_02_00;
    return engine;
  }

  // Directory order is unspecified, so the names are sorted to let the tests index them. With
  // equal stamps "-env-lot.xml" comes before "-rec.xml".
  std::vector<std::string> Salvos() const {
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(dir_.path() / "Docs")) {
      if (e.is_regular_file()) nomes.push_back(e.path().filename().string());
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  }

  static testing::TestPki* pki_;
  testing::TempDir dir_;
  // Declared after dir_ because its initializer uses the folder's path; members are built in
  // declaration order and destroyed in reverse.
  testing::ScopedEnv env_{{settings::kDataDir, dir_.str()}};
};

testing::TestPki* EnviarTest::pki_ = nullptr;

TEST_F(EnviarTest, ExpiredCertificateIsRefusedBeforeSending) {
  testing::CertRequest pedido;
  // A negative value puts the end of validity in the past, so the certificate is already expired
  // when issued.
  pedido.not_after = -3600;
  const testing::TestCert cert = pki_->Issue(pedido);
  auto engine = MakeEngine(cert);
  engine->eventos().LoadFromString(EventoXml("evtAdmissao", EventoId(kRaiz, 1)));
  // Read from the certificate itself, so the expected message carries the same date that the
  // engine sees.
  const DateTime vencimento = engine->SSL().CertDataVenc();
  // The exact message matters here, accents and double blank included, so the exception is caught
  // and compared, not merely expected. FAIL also leaves the test, which skips the checks below if
  // the batch was sent.
  try {
    engine->Enviar(2);
    FAIL() << "sent with an expired certificate";
  } catch (const EngineException& e) {
    EXPECT_EQ(std::string(e.what()), std::string("WebService:  ") + kAcao +
                                         "\r\n- Inativo ou Inoperante tente novamente.\r\n"
                                         "Data de Validade do Certificado já expirou: " +
                                         ShortDatePtBr(vencimento));
  }
  // The request was saved; nothing came back.
  const std::vector<std::string> nomes = Salvos();
  ASSERT_EQ(nomes.size(), 1u);
  EXPECT_NE(nomes[0].find("-env-lot.xml"), std::string::npos);
  // The status has to return to idle even though Enviar was left by an exception.
  EXPECT_EQ(engine->Status(), StatusEsocial::stIdle);
}

TEST_F(EnviarTest, SignedBatchesThroughTheSimulator) {
  testing::CertRequest pedido;
  // 2.16.76.1.3.3 is the ICP-Brasil identifier for the holder's CNPJ. The assertion on
  // id_transmissor below shows that the engine reads the number from this entry.
  pedido.other_names = {{"2.16.76.1.3.3", "OCTETSTRING:11222333000181"}};
  const testing::TestCert cert = pki_->Issue(pedido);
  testing::EsocialSimulatorOptions opcoes;
  opcoes.client_ca_pem = pki_->ca().CertPem();
  testing::EsocialSimulator sim(opcoes);
  dir_.Write("eSocialServicos.ini", sim.ServicosIni());
  testing::ScopedEnv ca({{"ORVO_CA_FILE", sim.ca_file()}});
  // Has to follow the change of ORVO_CA_FILE and come before the engine is used, so that the
  // settings pick up the simulator's CA.
  settings::Reload();

  auto engine = MakeEngine(cert);
  ASSERT_EQ(engine->Configuracoes().geral.id_transmissor, "11222333000181");
  const std::string adm1 = EventoId(kRaiz, 1), adm2 = EventoId(kRaiz, 2), info = EventoId(kRaiz, 3);
  engine->eventos().LoadFromString(EventoXml("evtAdmissao", adm1));
  engine->eventos().LoadFromString(EventoXml("evtAdmissao", adm2));
  engine->eventos().LoadFromString(EventoXml("evtInfoEmpregador", info));

  ASSERT_TRUE(engine->Enviar(2));
  const RetEnvioLote& ret = engine->envio_lote().ret_envio_lote();
  EXPECT_EQ(ret.status.cd_resposta, 201);
  EXPECT_TRUE(ret.status.ocorrencias.empty());
  // The raw string keeps the backslashes for the regex, and regex_match must cover the whole text,
  // as in 1.2.202403.0000000000000000001.
  EXPECT_TRUE(std::regex_match(ret.dados_rec_lote.protocolo, std::regex(R"(1\.2\.\d{6}\.\d{19})")))
      << ret.dados_rec_lote.protocolo;
  EXPECT_NE(ret.dados_rec_lote.dh_recepcao, 0);
  EXPECT_EQ(ret.ide_transmissor.nr_insc, "11222333000181");

  std::vector<nlohmann::json> pedidos = sim.Requests();
  ASSERT_EQ(pedidos.size(), 1u);
  EXPECT_EQ(pedidos[0]["cdResposta"], 201);
  EXPECT_EQ(pedidos[0]["protocolo"], ret.dados_rec_lote.protocolo);
  EXPECT_EQ(pedidos[0]["soap_action"], std::string("\"") + kAcao + "\"");
  const std::string corpo = pedidos[0]["body"];
  // The batch must appear in the envelope character for character, because reformatting it after
  // signing could invalidate the event signatures.
  EXPECT_NE(corpo.find("<v1:loteEventos>" + engine->envio_lote().DadosMsg() + "</v1:loteEventos>"), std::string::npos);
  // Events go in container order, each with its signature intact.
  const auto& eventos = pedidos[0]["eventos"];
  ASSERT_EQ(eventos.size(), 3u);
  // info was loaded last but goes first, since Iniciais is walked before NaoPeriodicos. The two
  // admissions share a container and keep their loading order.
  const std::string ids[] = {info, adm1, adm2};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(eventos[i]["Id"], ids[i]);
    EXPECT_EQ(eventos[i]["cdResposta"], 201);
  }

  std::vector<std::string> nomes = Salvos();
  ASSERT_EQ(nomes.size(), 2u);
  // The request and its reply must share the same 14-character prefix, which is what pairs the two
  // files.
  const std::string stamp = nomes[0].substr(0, 14);
  EXPECT_EQ(nomes[0], stamp + "-env-lot.xml");
  EXPECT_EQ(nomes[1], stamp + "-rec.xml");
  EXPECT_NE(testing::ReadFile(dir_.path() / "Docs" / nomes[1]).find(ret.dados_rec_lote.protocolo), std::string::npos);

  // The next batch of the run reuses the transport and its connection.
  const std::string primeiro = ret.dados_rec_lote.protocolo;
  // Without this the three events already sent would still be loaded, and the second request is
  // expected to hold a single one.
  engine->eventos().Clear();
  engine->eventos().LoadFromString(EventoXml("evtAdmissao", EventoId(kRaiz, 4)));
  ASSERT_TRUE(engine->Enviar(2));
  EXPECT_EQ(engine->envio_lote().ret_envio_lote().status.cd_resposta, 201);
  // The first protocol was copied into its own string, so the comparison holds even if this send
  // overwrites the result that ret refers to.
  EXPECT_NE(engine->envio_lote().ret_envio_lote().dados_rec_lote.protocolo, primeiro);
  pedidos = sim.Requests();
  ASSERT_EQ(pedidos.size(), 2u);
  EXPECT_EQ(pedidos[1]["eventos"].size(), 1u);
  // Two requests but one TLS handshake prove that the connection stayed open; a new transport for
  // the second batch would make it two.
  EXPECT_EQ(sim.SuccessfulHandshakes(), 1);
}

}  // namespace
}  // namespace orvo
