// The sign and transmit commands end to end with eSocial's published
// schemas of layouts S-1.2 and S-1.3: batches mixing both layouts, an
// employer with an alphanumeric CNPJ and one with a numeric one, a layout
// not installed, and a worker's name outside Windows-1252. Every signature
// handed back is checked by xmlsec1 and every signed event by xmllint against
// its published schema; the eSocial simulator checks the batch and the
// signatures again on its side.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>

#include "commands/comando_esocial_fixture.h"
#include "esocial/esocial_fixture.h"
#include "platform/code_page.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Empregador;
using testing::EventoId;
using testing::EventoOficial;
using testing::kEmpregadorAlfanumerico;
using testing::kEmpregadorNumerico;

constexpr char kS12[] = "v_S_01_02_00";
constexpr char kS13[] = "v_S_01_03_00";
constexpr char kSenha[] = "senha-do-pfx";
// A worker from abroad: letters Windows-1252 has no byte for.
const std::string kNomeExterior = "\xC5\x81ucja Nguy\xE1\xBB\x85n";  // "Łucja Nguyễn"

struct EventoDoLote {
  std::string elemento;
  std::string versao;
  std::string tipo;  // TipoEvento of the record
  std::string nome = "Maria da Concei\xC3\xA7\xC3\xA3o";
};

class LeiautesOficiaisComandosTest : public testing::ComandoEsocialTest {
 protected:
  void SetUp() override {
    ComandoEsocialTest::SetUp();
    // The fixture's small schemas give way to the published ones: S-1.2 under
    // flat names in the program folder, S-1.3 as published in the user's
    // Schemas folder.
    fs::remove_all(Programa());
    testing::CopiarLeiauteOficial(Programa(), kS12, true);
    testing::CopiarLeiauteOficial(Usuario(), kS13, false);
    testing::CopiarSchemaLote(Programa(), false);
  }

  fs::path Programa() const { return work_.path() / "dados" / "Schemas"; }
  fs::path Usuario() const { return work_.path() / "xdg" / "native.app.orvo" / "Schemas"; }

  // Empresa issues the certificate for `empregador` (its CNPJ in the CN) and
  // lets the eSocial simulator validate batches against the test copy of
  // the batch schema that takes alphanumeric CNPJs.
  void Empresa(const Empregador& empregador) {
    testing::CertRequest pedido;
    pedido.cn = "EMPRESA DE TESTE LTDA:" + empregador.cnpj;
    cert_ = std::make_unique<testing::TestCert>(pki_->Issue(pedido));
    fs::remove_all(work_.path() / "pfx");
    testing::WriteFile(work_.path() / "pfx" / "empresa.pfx", pki_->Pkcs12(*cert_, kSenha));
    testing::CopiarSchemaLote(Programa(), true);
    testing::EsocialSimulatorOptions options;
    options.client_ca_pem = pki_->ca().CertPem();
    options.batch_schema = (fs::path(testing::SourceDir()) / "tests" / "fixtures" / "esocial-lote-alfanumerico" /
                            "EnvioLoteEventos-v1_1_1.xsd")
                               .string();
    lote_xsd_ = options.batch_schema;
    esocial_ = std::make_unique<testing::EsocialSimulator>(options);
    testing::WriteFile(work_.path() / "dados" / "eSocialServicos.ini", esocial_->ServicosIni());
  }

  std::map<std::string, std::string> Env() const { return {{"XDG_DATA_HOME", (work_.path() / "xdg").string()}}; }

  // HrComXml starts the HR simulator with batches whose event texts it
  // generates on request (the sign command's road).
  std::unique_ptr<testing::HrSimulator> HrComXml(const json& lotes, const json& xml_gerado) {
    json fixture = {{"auth", {{"token", testing::TokenForSlug("acme")}, {"tenant_id", "acme"}}},
                    {"lotes", lotes},
                    {"xml_gerado", xml_gerado}};
    auto hr = std::make_unique<testing::HrSimulator>(fixture);
    testing::WriteFile(work_.path() / "cas.pem", LerArquivo(hr->ca_file()) + LerArquivo(esocial_->ca_file()));
    return hr;
  }

  Resultado Assinar(const testing::HrSimulator& hr) {
    return Executar(hr,
                    {{"command_id", "cmd-assinar"},
                     {"command_type", "assinar_eventos_1.5"},
                     {"token", testing::TokenForSlug("acme")}},
                    std::chrono::seconds(120), Env());
  }
  Resultado Transmitir(const testing::HrSimulator& hr) {
    return Executar(hr,
                    {{"command_id", "cmd-transmitir"},
                     {"command_type", "transmitir_eventos_1.5"},
                     {"token", testing::TokenForSlug("acme")}},
                    std::chrono::seconds(120), Env());
  }

  // Documento is the signed document a record holds: the engine text form,
  // or the document itself when it has characters outside Windows-1252.
  static std::string Documento(const std::string& registro) {
    const bool forma_do_motor = Cp1252ToUtf8(Utf8ToCp1252(registro)) == registro;
    return forma_do_motor ? Utf8ToCp1252(registro) : registro;
  }

  // ConfereAssinado checks a signed event with xmlsec1 and xmllint.
  void ConfereAssinado(const std::string& documento, const EventoDoLote& e) const {
    EXPECT_NE(documento.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"), std::string::npos);
    EXPECT_EQ(testing::VerificarComXmlsec(documento, pki_->ca().CertPem()), "");
    EXPECT_EQ(testing::ValidarComXmllint(documento, testing::SchemasOficiais() / e.versao / (e.elemento + ".xsd")), "");
  }

  // LoteDoEnvio is the batch document of a submission the simulator got.
  static std::string LoteDoEnvio(const json& envio) {
    const std::string corpo = envio["body"];
    const std::size_t inicio =
        corpo.find("<eSocial xmlns=\"http://www.esocial.gov.br/schema/lote/eventos/envio/v1_1_1\"");
    const std::size_t fim = corpo.rfind("</eSocial>");
    if (inicio == std::string::npos || fim == std::string::npos) return {};
    return corpo.substr(inicio, fim + 10 - inicio);
  }

  // IdsDoLote lists the Id attributes of the batch's evento elements.
  static std::vector<std::string> IdsDoLote(const std::string& lote) {
    std::vector<std::string> ids;
    const std::regex evento("<evento Id=\"([^\"]*)\">");
    for (auto it = std::sregex_iterator(lote.begin(), lote.end(), evento); it != std::sregex_iterator(); ++it) {
      ids.push_back((*it)[1]);
    }
    return ids;
  }
};

TEST_F(LeiautesOficiaisComandosTest, SignsBatchesMixingBothLayouts) {
  Empresa(kEmpregadorNumerico);
  const std::vector<std::vector<EventoDoLote>> lotes_eventos = {
      {{"evtInfoEmpregador", kS12, "evtTabela"},
       {"evtAdmissao", kS13, "evtNaoPeriodico", kNomeExterior},
       {"evtRemun", kS12, "evtPeriodico"},
       {"evtConsolidContProc", kS13, "evtNaoPeriodico"}},
      {{"evtDeslig", kS13, "evtNaoPeriodico"},
       {"evtExclusao", kS12, "evtNaoPeriodico"},
       {"evtAdmissao", kS12, "evtNaoPeriodico"}},
  };
  json lotes = json::array();
  json gerados = json::object();
  std::map<std::string, EventoDoLote> por_id;
  int sequencia = 0;
  for (std::size_t l = 0; l < lotes_eventos.size(); ++l) {
    json lista = json::array();
    for (const EventoDoLote& e : lotes_eventos[l]) {
      const std::string id = EventoId(kEmpregadorNumerico.raiz, ++sequencia);
      const std::string chave = "E" + std::to_string(sequencia);
      lista.push_back({{"Id", chave}, {"CodigoEvento", id}, {"Status", "PENDENTE"}});
      gerados[chave] = EventoOficial(e.elemento, e.versao, id, kEmpregadorNumerico, e.nome);
      por_id[id] = e;
    }
    lotes.push_back({{"Id", "L" + std::to_string(l + 1)}, {"Status", "PENDENTE"}, {"EventosPendentesXmlDTO", lista}});
  }
  auto hr = HrComXml(lotes, gerados);
  Resultado r = Assinar(*hr);
  ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
  EXPECT_EQ(r.reply["success"], true) << r.reply.dump();
  EXPECT_EQ(r.reply["message"], "SUCCESS_ASS_EVT");

  const auto devolvidos = PedidosHr(*hr, "ProcessarLoteEnviado");
  ASSERT_EQ(devolvidos.size(), 2u);
  std::size_t conferidos = 0;
  for (const json& lote : devolvidos) {
    for (const json& evento : lote["EventosPendentesXmlDTO"]) {
      const std::string id = evento["CodigoEvento"];
      SCOPED_TRACE(id);
      const EventoDoLote& e = por_id.at(id);
      const std::string registro = evento["Xml"];
      const std::string documento = Documento(registro);
      ConfereAssinado(documento, e);
      if (e.nome == kNomeExterior) {
        // Handed back as the back-end sent it, not as the engine text form.
        EXPECT_NE(registro.find("<nmTrab>" + kNomeExterior + "</nmTrab>"), std::string::npos) << registro;
        EXPECT_EQ(registro, documento);
      } else if (e.elemento == "evtAdmissao") {
        // Text Windows-1252 holds keeps the engine text form.
        EXPECT_NE(registro.find(Cp1252ToUtf8("<nmTrab>" + e.nome + "</nmTrab>")), std::string::npos) << registro;
      }
      bool arquivo = false;
      for (const auto& f : fs::directory_iterator(work_.path() / "dados" / "Docs" / kEmpregadorNumerico.raiz)) {
        arquivo |= f.path().filename().string().rfind(id.substr(2) + "-S-", 0) == 0;
      }
      EXPECT_TRUE(arquivo);
      ++conferidos;
    }
  }
  EXPECT_EQ(conferidos, por_id.size());
}

TEST_F(LeiautesOficiaisComandosTest, ALayoutWithoutSchemasNamesTheMissingFileAndTheOtherEventsAreSigned) {
  Empresa(kEmpregadorNumerico);
  fs::remove_all(Usuario() / kS13);
  const std::string ok = EventoId(kEmpregadorNumerico.raiz, 1), sem = EventoId(kEmpregadorNumerico.raiz, 2);
  json lotes = json::array(
      {{{"Id", "L1"},
        {"Status", "PENDENTE"},
        {"EventosPendentesXmlDTO", json::array({{{"Id", "E1"}, {"CodigoEvento", ok}, {"Status", "PENDENTE"}},
                                                {{"Id", "E2"}, {"CodigoEvento", sem}, {"Status", "PENDENTE"}}})}}});
  const std::string xml_sem = EventoOficial("evtDeslig", kS13, sem, kEmpregadorNumerico);
  auto hr = HrComXml(lotes, {{"E1", EventoOficial("evtDeslig", kS12, ok, kEmpregadorNumerico)}, {"E2", xml_sem}});
  Resultado r = Assinar(*hr);
  ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
  EXPECT_EQ(r.reply["success"], false);
  EXPECT_EQ(r.reply["message"], "Erro ao carregar XML");
  EXPECT_EQ(r.reply["description"], "Evento(s) não assinado(s):\r\n" + sem + ": Arquivo \r\n" +
                                        (Programa() / "evtDeslig-v_S_01_03_00.xsd").string() + "\r\nNão encontrado");
  const auto devolvidos = PedidosHr(*hr, "ProcessarLoteEnviado");
  ASSERT_EQ(devolvidos.size(), 1u);
  const json& eventos = devolvidos[0]["EventosPendentesXmlDTO"];
  ConfereAssinado(Documento(eventos[0]["Xml"]), {"evtDeslig", kS12, "evtNaoPeriodico"});
  EXPECT_EQ(eventos[1]["Xml"], xml_sem);
}

// An employer with an alphanumeric CNPJ, its certificate naming it in the
// CN: the batch document element by element, and the event files.
TEST_F(LeiautesOficiaisComandosTest, TransmitsTheBatchesOfAnAlphanumericEmployer) {
  const Empregador& emp = kEmpregadorAlfanumerico;
  Empresa(emp);
  const std::vector<EventoDoLote> eventos = {{"evtInfoEmpregador", kS13, "evtTabela"},
                                             {"evtAdmissao", kS13, "evtNaoPeriodico"},
                                             {"evtConsolidContProc", kS13, "evtNaoPeriodico"},
                                             {"evtRemun", kS13, "evtPeriodico"}};
  std::vector<std::string> ids;
  for (int i = 1; i <= 4; ++i) ids.push_back(EventoId(emp.raiz, i));
  json lotes = json::array();
  lotes.push_back(Lote(
      "L1", json::array({Evento(ids[0], eventos[0].tipo, EventoOficial(eventos[0].elemento, kS13, ids[0], emp))})));
  lotes.push_back(Lote(
      "L2", json::array({Evento(ids[1], eventos[1].tipo, EventoOficial(eventos[1].elemento, kS13, ids[1], emp)),
                         Evento(ids[2], eventos[2].tipo, EventoOficial(eventos[2].elemento, kS13, ids[2], emp))})));
  lotes.push_back(Lote(
      "L3", json::array({Evento(ids[3], eventos[3].tipo, EventoOficial(eventos[3].elemento, kS13, ids[3], emp))})));
  auto hr = Hr(lotes);
  Resultado r = Transmitir(*hr);
  ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
  EXPECT_EQ(r.reply["success"], true) << r.reply.dump();
  EXPECT_EQ(r.reply["message"], "SUCCESS_TRANS");

  const auto envios = PedidosEsocial("EnviarLoteEventos");
  ASSERT_EQ(envios.size(), 3u);
  const std::vector<std::vector<std::string>> ids_por_lote = {{ids[0]}, {ids[1], ids[2]}, {ids[3]}};
  for (std::size_t i = 0; i < envios.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string lote = LoteDoEnvio(envios[i]);
    ASSERT_FALSE(lote.empty()) << envios[i]["body"];
    EXPECT_NE(lote.find("<envioLoteEventos grupo=\"" + std::to_string(i + 1) + "\">"), std::string::npos) << lote;
    EXPECT_NE(lote.find("<ideEmpregador><tpInsc>1</tpInsc><nrInsc>AB12CD34</nrInsc></ideEmpregador>"),
              std::string::npos)
        << lote;
    EXPECT_NE(lote.find("<ideTransmissor><tpInsc>1</tpInsc><nrInsc>AB12CD34000184</nrInsc></ideTransmissor>"),
              std::string::npos)
        << lote;
    // Each evento Id is the event's own Id, letters kept.
    EXPECT_EQ(IdsDoLote(lote), ids_por_lote[i]);
    for (const std::string& id : ids_por_lote[i]) {
      EXPECT_NE(lote.find("<evento Id=\"" + id + "\"> <eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/"),
                std::string::npos);
    }
    EXPECT_EQ(testing::ValidarComXmllint(lote, fs::path(testing::SourceDir()) / "tests" / "fixtures" /
                                                   "esocial-lote-alfanumerico" / "EnvioLoteEventos-v1_1_1.xsd"),
              "");
  }

  // What went back, signed and valid; the event files in the employer's
  // folder named with its letters.
  const auto devolvidos = PedidosHr(*hr, "ProcessarLoteEnviado");
  ASSERT_EQ(devolvidos.size(), 3u);
  std::size_t k = 0;
  for (const json& lote : devolvidos) {
    EXPECT_EQ(lote["Status"], "ENVIADO") << lote.dump();
    for (const json& evento : lote["EventosPendentesXmlDTO"]) {
      SCOPED_TRACE(evento["CodigoEvento"].get<std::string>());
      ASSERT_LT(k, eventos.size());
      ConfereAssinado(Documento(evento["Xml"]), eventos[k++]);
    }
  }
  EXPECT_EQ(k, eventos.size());
  const fs::path pasta = work_.path() / "dados" / "Docs" / emp.raiz;
  EXPECT_TRUE(fs::exists(pasta / (ids[0].substr(2) + "-S-1000-0.xml"))) << pasta;
  EXPECT_TRUE(fs::exists(pasta / (ids[1].substr(2) + "-S-2200-0.xml")));
  EXPECT_TRUE(fs::exists(pasta / (ids[2].substr(2) + "-S-2555-0.xml")));
}

// `certificados` shows the alphanumeric CNPJ of the certificate's CN.
TEST_F(LeiautesOficiaisComandosTest, CertificatesListShowsAnAlphanumericCnpj) {
  Empresa(kEmpregadorAlfanumerico);
  // Listing asks no password: a file without one is read as it is listed.
  testing::WriteFile(work_.path() / "pfx" / "empresa.pfx", pki_->Pkcs12(*cert_, ""));
  testing::RunOptions o;
  o.args = {"certificados", "--json"};
  o.cwd = work_.str();
  o.env = AmbienteCertificado();
  o.unset_env = {"ORVO_CERT_SERIAL", "ORVO_PICKER"};
  o.timeout = std::chrono::seconds(60);
  const testing::RunResult r = testing::Run(testing::HostBinary(), o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json lista = json::parse(r.out);
  ASSERT_EQ(lista.size(), 1u) << r.out;
  EXPECT_EQ(lista[0]["cnpj"], kEmpregadorAlfanumerico.cnpj);
  EXPECT_EQ(lista[0]["razao_social"], "EMPRESA DE TESTE LTDA");
}

// A name outside Windows-1252 signed by the sign command, and that signed
// record transmitted in a batch with an S-1.2 event: the batch carries the
// document byte for byte, and the record comes back as it went.
TEST_F(LeiautesOficiaisComandosTest, TextOutsideWindows1252GoesThroughSignAndTransmitUnchanged) {
  Empresa(kEmpregadorNumerico);
  const std::string a = EventoId(kEmpregadorNumerico.raiz, 1), b = EventoId(kEmpregadorNumerico.raiz, 2);
  json lotes = json::array(
      {{{"Id", "L1"},
        {"Status", "PENDENTE"},
        {"EventosPendentesXmlDTO", json::array({{{"Id", "E1"}, {"CodigoEvento", a}, {"Status", "PENDENTE"}}})}}});
  auto hr = HrComXml(lotes, {{"E1", EventoOficial("evtAdmissao", kS13, a, kEmpregadorNumerico, kNomeExterior)}});
  Resultado assinado = Assinar(*hr);
  ASSERT_EQ(assinado.reply["success"], true) << assinado.reply.dump();
  const std::string registro = PedidosHr(*hr, "ProcessarLoteEnviado").at(0)["EventosPendentesXmlDTO"][0]["Xml"];
  ASSERT_NE(registro.find(kNomeExterior), std::string::npos) << registro;
  ConfereAssinado(registro, {"evtAdmissao", kS13, "evtNaoPeriodico"});

  auto hr2 = Hr(json::array({Lote(
      "L2", json::array({Evento(a, "evtNaoPeriodico", registro),
                         Evento(b, "evtNaoPeriodico", EventoOficial("evtDeslig", kS12, b, kEmpregadorNumerico))}))}));
  Resultado transmitido = Transmitir(*hr2);
  ASSERT_EQ(transmitido.run.exit_code, 0) << transmitido.run.err;
  EXPECT_EQ(transmitido.reply["success"], true) << transmitido.reply.dump();
  const auto envios = PedidosEsocial("EnviarLoteEventos");
  ASSERT_EQ(envios.size(), 1u);
  const std::string lote = LoteDoEnvio(envios[0]);
  EXPECT_NE(lote.find("<evento Id=\"" + a + "\"> " + registro + "</evento>"), std::string::npos) << lote;
  EXPECT_EQ(IdsDoLote(lote), (std::vector<std::string>{a, b}));
  const json devolvido = PedidosHr(*hr2, "ProcessarLoteEnviado").at(0);
  EXPECT_EQ(devolvido["EventosPendentesXmlDTO"][0]["Xml"], registro);
  ConfereAssinado(Documento(devolvido["EventosPendentesXmlDTO"][1]["Xml"]), {"evtDeslig", kS12, "evtNaoPeriodico"});
}

}  // namespace
}  // namespace orvo
