// Batch submission up to the transport: the batch document and the SOAP
// envelope byte for byte, the batch schema, the request sent, the saved
// files, the error texts, and the reading of the answer.
#include "webservices/envio_lote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "support/contrato_esocial.h"
#include "support/temp_dir.h"
#include "util/engine_exception.h"
#include "webservices/engine_de_teste.h"
#include "webservices/web_services.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// Evento puts this in front of an event by default. The batch must come out without it, while the
// saved files must start with it, so the tests add it to the expected file text themselves.
constexpr char kDeclaracao[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// An Id is "ID", the registration type, 14 registration characters, a 14-digit date and time and a
// 5-digit sequence: here 1, 11222333000000, 20240305140709 and 00001. kId1 and kId2 differ only in
// the last digit, so a swapped or repeated item shows up in a comparison.
constexpr char kId1[] = "ID1112223330000002024030514070900001";
constexpr char kId2[] = "ID1112223330000002024030514070900002";
// Same layout with letters in the registration part (AB12CD34000000), for the case that proves
// letters survive the reading of the Id.
constexpr char kIdAlfanumerico[] = "ID1AB12CD340000002024030514070900003";
// The SOAP action the transport must receive. Servico() returns it with a leading space, which the
// tests below spell out.
constexpr char kAcao[] =
    "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0/ServicoEnviarLoteEventos/"
    "EnviarLoteEventos";

// A signed-looking event: the signature element is all the batch needs.
std::string Evento(const std::string& id, const std::string& declaracao = kDeclaracao) {
  // Passing "" as the declaration gives the form the event must have inside the batch, so the same
  // helper builds both the input and the expected output.
  return declaracao +
         "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtAdmissao/v_S_01_02_00\">"
         "<evtAdmissao Id=\"" +
         id +
         "\"><ideEvento><tpAmb>1</tpAmb></ideEvento></evtAdmissao>"
         "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/></eSocial>";
}

// Wraps a return document as the service does. The text goes in unescaped, as child elements of
// EnviarLoteEventosResult, and what stands between those two tags is what RetWS() is expected to
// give back.
std::string Resposta(const std::string& retorno) {
  return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
         "<EnviarLoteEventosResponse xmlns=\"http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0\">"
         "<EnviarLoteEventosResult>" +
         retorno +
         "</EnviarLoteEventosResult></EnviarLoteEventosResponse>"
         "</s:Body></s:Envelope>";
}

// An accepted batch. The reception time carries milliseconds and an offset on purpose: the reader
// is expected to yield plain 14:07:09, with neither applied. The transmitter has type 2, so a
// reader that left the default CNPJ type would be noticed.
const std::string kRetorno201 =
    "<eSocial xmlns=\"http://www.esocial.gov.br/schema/lote/eventos/envio/retornoEnvio/v1_1_0\">"
    "<retornoEnvioLoteEventos><ideEmpregador><tpInsc>1</tpInsc><nrInsc>11222333</nrInsc></ideEmpregador>"
    "<ideTransmissor><tpInsc>2</tpInsc><nrInsc>12345678909</nrInsc></ideTransmissor>"
    "<status><cdResposta>201</cdResposta><descResposta>Lote Recebido com Sucesso.</descResposta></status>"
    "<dadosRecepcaoLote><dhRecepcao>2024-03-05T14:07:09.123-03:00</dhRecepcao>"
    "<versaoAplicativoRecepcao>1.0.0-sim</versaoAplicativoRecepcao>"
    "<protocoloEnvio>1.2.202403.0000000000000000001</protocoloEnvio></dadosRecepcaoLote>"
    "</retornoEnvioLoteEventos></eSocial>";

// Every test starts from this working setup and breaks or varies one thing. A test fills eventos_,
// calls ws_.Envia, then looks at three places: the request recorded by the engine's transport, the
// files listed by Salvos(), and the state kept in ws_.envio_lote().
class EnvioLoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A reference, so the values land in the engine itself. Parametros() hands out a copy of them
    // on each call, which is why tests may change engine_.parametros between two sends.
    ParametrosWebServices& p = engine_.parametros;
    p.producao_restrita = false;
    // The number comes back from VersaoServico() with two decimals, as "10.20".
    p.versao_df = 10.2;
    p.versao_df_nome = "v_S_01_02_00";
    // The folder is only named here, not created. Its absence after a call is how a test sees that
    // nothing was saved.
    p.path_salvar = (dir_.path() / "Docs").string() + "/";
    p.path_schemas = testing::SourceDir() + "/tests/fixtures/esocial-schemas/comunicacao/";
    p.id_empregador = "11222333";
    p.id_transmissor = "11222333000181";
    engine_.transporte.resposta = Resposta(kRetorno201);
  }

  // Names of the saved files, without their folder. A missing folder counts as no files, since
  // directory_iterator would throw on it. The order of a directory listing is unspecified, so the
  // names are sorted to let tests address them by index.
  std::vector<std::string> Salvos() const {
    std::vector<std::string> nomes;
    if (!fs::exists(dir_.path() / "Docs")) return nomes;
    for (const auto& e : fs::directory_iterator(dir_.path() / "Docs")) nomes.push_back(e.path().filename().string());
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  }

  testing::TempDir dir_;
  testing::EngineDeTeste engine_;
  std::vector<std::string> eventos_;
  // Declared last because it is built from engine_ and its lambda reads eventos_ through this:
  // members are constructed in declaration order and destroyed in reverse, so both outlive it. The
  // lambda returns a copy of the events as they stand when it is called, so a test can refill
  // eventos_ and send again.
  WebServices ws_{engine_, [this] { return eventos_; }};
};

TEST_F(EnvioLoteTest, BatchDocumentAndEnvelopeByteForByte) {
  eventos_ = {Evento(kId1), Evento(kId2)};
  ASSERT_TRUE(ws_.Envia(2));

  // The events went in with a declaration and are expected without one, as a declaration may not
  // stand in the middle of a document.
  const std::string evento1 = Evento(kId1, ""), evento2 = Evento(kId2, "");
  // The expected text is written out by hand rather than built by the code under test. The group
  // number is the argument of Envia, and the single space between the evento tag and the event is
  // part of the expected bytes.
  const std::string lote =
      "<eSocial xmlns=\"http://www.esocial.gov.br/schema/lote/eventos/envio/v1_1_1\"><envioLoteEventos grupo=\"2\">"
      "<ideEmpregador><tpInsc>1</tpInsc><nrInsc>11222333</nrInsc></ideEmpregador>"
      "<ideTransmissor><tpInsc>1</tpInsc><nrInsc>11222333000181</nrInsc></ideTransmissor>"
      "<eventos><evento Id=\"" +
      std::string(kId1) + "\"> " + evento1 +
      "</evento>"
      "<evento Id=\"" +
      std::string(kId2) + "\"> " + evento2 + "</evento></eventos></envioLoteEventos></eSocial>";
  EXPECT_EQ(ws_.envio_lote().DadosMsg(), lote);

  // ASSERT rather than EXPECT, because the next line indexes the first request.
  ASSERT_EQ(engine_.transporte.pedidos.size(), 1u);
  const testing::PedidoHttp& pedido = engine_.transporte.pedidos[0];
  // Signed events: the envelope goes without a declaration.
  EXPECT_EQ(pedido.conteudo,
            "<soap:Envelope  xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"  "
            "xmlns:v1=\"http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0\"><soap:Body>"
            "<v1:EnviarLoteEventos><v1:loteEventos>" +
                lote +
                "</v1:loteEventos></v1:EnviarLoteEventos>"
                "</soap:Body></soap:Envelope>");
  // The byte comparison only proves the text is the one written above; this also checks it against
  // the service's WSDL and the batch schema. An empty string means no errors.
  EXPECT_EQ(testing::ErrosDoPedido(pedido.conteudo, "WsEnviarLoteEventos-v1_1_0.wsdl", "EnvioLoteEventos-v1_1_1.xsd"),
            "");
  EXPECT_EQ(pedido.url,
            "https://webservices.envio.esocial.gov.br/servicos/empregador/enviarloteeventos/"
            "WsEnviarLoteEventos.svc");
  EXPECT_EQ(pedido.soap_action, kAcao);
  EXPECT_EQ(pedido.mime_type, "text/xml");
  EXPECT_EQ(pedido.authorization_header, "");
  EXPECT_TRUE(pedido.validate_return_code);
  // The transport noted the status while it was inside Enviar, so this shows the sending status
  // was already set when the request went out. The next check shows it was put back afterwards.
  EXPECT_EQ(pedido.status_durante, StatusEsocial::stEnvLoteEventos);
  EXPECT_EQ(engine_.Status(), StatusEsocial::stIdle);
  EXPECT_EQ(ws_.envio_lote().VersaoServico(), "10.20");
  EXPECT_EQ(ws_.envio_lote().Servico(), std::string(" ") + kAcao);
}

TEST_F(EnvioLoteTest, UnsignedEnvelopeGetsTheDeclaration) {
  // The event has no Signature element, the one difference that matters here: the envelope then
  // has to begin with the declaration, unlike in the signed case above.
  eventos_ = {"<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtAdmissao/v_S_01_02_00\"><evtAdmissao Id=\"" +
              std::string(kId1) + "\"/></eSocial>"};
  ASSERT_TRUE(ws_.Envia(1));
  ASSERT_EQ(engine_.transporte.pedidos.size(), 1u);
  // rfind with position 0 can only match at the start, so a result of 0 means "begins with".
  EXPECT_EQ(engine_.transporte.pedidos[0].conteudo.rfind(std::string(kDeclaracao) + "<soap:Envelope  xmlns", 0), 0u);
}

TEST_F(EnvioLoteTest, EmployerTransmitterAndItems) {
  struct Case {
    const char* name;
    std::string id_empregador;
    bool pessoa_fisica;
    bool orgao_publico;
    std::string id_transmissor;
    std::vector<std::string> textos;
    std::string ide_empregador;
    std::string ide_transmissor;
    std::vector<std::string> ids;
  };
  // Two complete documents in one string, separated by a line break and blanks, then text that
  // never reaches a closing tag. The two documents must become two items and the remainder must
  // vanish without an error.
  const std::string dois_documentos = Evento(kId1) + "\r\n  " + Evento(kId2) + "\r\nresto sem fim";
  // The company id is cut to 8 characters (11222333000181 gives 11222333) unless the employer is a
  // public body. In the "person employer" case both flags are set and the person flag wins: type 2
  // with all 11 digits. The transmitter is never cut: 14 characters go with type 1 and 11 digits
  // with type 2.
  const Case kCases[] = {
      {"14-digit company id is cut to its root",
       "11222333000181",
       false,
       false,
       "11222333000181",
       {Evento(kId1)},
       "<tpInsc>1</tpInsc><nrInsc>11222333</nrInsc>",
       "<tpInsc>1</tpInsc><nrInsc>11222333000181</nrInsc>",
       {kId1}},
      {"public body keeps all 14 digits",
       "11222333000181",
       false,
       true,
       "11222333000181",
       {Evento(kId1)},
       "<tpInsc>1</tpInsc><nrInsc>11222333000181</nrInsc>",
       "<tpInsc>1</tpInsc><nrInsc>11222333000181</nrInsc>",
       {kId1}},
      {"transmitter CPF",
       "11222333",
       false,
       false,
       "12345678909",
       {Evento(kId1)},
       "<tpInsc>1</tpInsc><nrInsc>11222333</nrInsc>",
       "<tpInsc>2</tpInsc><nrInsc>12345678909</nrInsc>",
       {kId1}},
      {"person employer",
       "12345678909",
       true,
       true,
       "12345678909",
       {Evento(kId1)},
       "<tpInsc>2</tpInsc><nrInsc>12345678909</nrInsc>",
       "<tpInsc>2</tpInsc><nrInsc>12345678909</nrInsc>",
       {kId1}},
      {"one text holding two documents gives two items",
       "11222333",
       false,
       false,
       "11222333000181",
       {dois_documentos},
       "<tpInsc>1</tpInsc><nrInsc>11222333</nrInsc>",
       "<tpInsc>1</tpInsc><nrInsc>11222333000181</nrInsc>",
       {kId1, kId2}},
      {"alphanumeric CNPJ and Id keep their letters",
       "AB12CD34000184",
       false,
       false,
       "AB12CD34000184",
       {Evento(kIdAlfanumerico)},
       "<tpInsc>1</tpInsc><nrInsc>AB12CD34</nrInsc>",
       "<tpInsc>1</tpInsc><nrInsc>AB12CD34000184</nrInsc>",
       {kIdAlfanumerico}},
  };
  // The batch schema that also takes alphanumeric CNPJs (the published one
  // predates them).
  engine_.parametros.path_schemas = testing::SourceDir() + "/tests/fixtures/esocial-lote-alfanumerico/";
  // All cases share one engine and one ws_, so each sets all four identity parameters; one left
  // out would keep the previous case's value. It also shows that items of an earlier batch do not
  // leak into the next.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    engine_.parametros.id_empregador = c.id_empregador;
    engine_.parametros.empregador_pessoa_fisica = c.pessoa_fisica;
    engine_.parametros.empregador_orgao_publico = c.orgao_publico;
    engine_.parametros.id_transmissor = c.id_transmissor;
    eventos_ = c.textos;
    ASSERT_TRUE(ws_.Envia(3));
    const std::string& lote = ws_.envio_lote().DadosMsg();
    EXPECT_NE(lote.find("<ideEmpregador>" + c.ide_empregador + "</ideEmpregador>"), std::string::npos) << lote;
    EXPECT_NE(lote.find("<ideTransmissor>" + c.ide_transmissor + "</ideTransmissor>"), std::string::npos) << lote;
    const auto& itens = ws_.envio_lote().lote().Itens();
    // Stops the test on a count mismatch, since the loop indexes both lists with the same i.
    ASSERT_EQ(itens.size(), c.ids.size());
    std::string eventos;
    for (std::size_t i = 0; i < itens.size(); ++i) {
      EXPECT_EQ(itens[i].IDEvento(), c.ids[i]);
      eventos += "<evento Id=\"" + c.ids[i] + "\"> " + Evento(c.ids[i], "") + "</evento>";
    }
    // Comparing the whole eventos element, tags included, proves the order of the items and that
    // nothing stands between or after them, such as the unfinished text of the two-document case.
    EXPECT_NE(lote.find("<eventos>" + eventos + "</eventos>"), std::string::npos) << lote;
    EXPECT_EQ(lote.find("<?xml"), std::string::npos);
  }
}

TEST_F(EnvioLoteTest, BatchThatFailsItsSchemaIsNotSent) {
  // No events gives an empty eventos element, which the batch schema rejects.
  eventos_ = {};
  try {
    ws_.Envia(2);
    // FAIL records the failure and returns from the test; it does not throw, so the catch below
    // cannot swallow it.
    FAIL() << "an empty batch was sent";
  } catch (const EsocialException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Houve erro na validação do Lote: ", 0), 0u) << e.what();
    // The detail after the prefix is the validator's own wording, so only its presence is checked.
    EXPECT_GT(std::string(e.what()).size(), std::string("Houve erro na validação do Lote: ").size());
  }
  EXPECT_TRUE(engine_.transporte.pedidos.empty());
  // No request file either: validation comes before saving as well as before sending.
  EXPECT_TRUE(Salvos().empty());
  EXPECT_EQ(engine_.Status(), StatusEsocial::stIdle);
  // The rejected batch stays readable after the exception, which lets a caller inspect what
  // failed.
  EXPECT_NE(ws_.envio_lote().lote().XML().find("<eventos></eventos>"), std::string::npos);

  // Without schema errors shown, the invalid batch goes anyway.
  engine_.parametros.exibir_erro_schema = false;
  EXPECT_TRUE(ws_.Envia(2));
  // One request in total, counted over both calls, so the first attempt really sent nothing.
  EXPECT_EQ(engine_.transporte.pedidos.size(), 1u);
}

TEST_F(EnvioLoteTest, MissingBatchSchemaIsTheValidatorsError) {
  // A folder that does not exist. The whole text is compared below, so the error must arrive
  // without the "Houve erro na validação do Lote" prefix used when a batch breaks its schema.
  engine_.parametros.path_schemas = (dir_.path() / "Schemas").string() + "/";
  eventos_ = {Evento(kId1)};
  try {
    ws_.Envia(2);
    FAIL() << "sent without a schema";
  } catch (const EngineException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Arquivo \r\n" + (dir_.path() / "Schemas").string() + "/EnvioLoteEventos-v1_1_1.xsd\r\nNão encontrado");
  }
  EXPECT_TRUE(engine_.transporte.pedidos.empty());
}

TEST_F(EnvioLoteTest, MissingEndpointNamesTheCall) {
  // The ini names the service only under eSocial_H, while the fixture has producao_restrita false.
  // That entry must not be used, and with an ini given there must be no falling back to the usual
  // address.
  engine_.parametros.ini_servicos =
      dir_.Write("eSocialServicos.ini", "[eSocial_H]\r\nEnviarLoteEventos=https://127.0.0.1/x\r\n").string();
  eventos_ = {Evento(kId1)};
  try {
    ws_.Envia(2);
    FAIL() << "sent without an endpoint";
  } catch (const EngineException& e) {
    EXPECT_STREQ(e.what(), "URL não definida para: TEnvioLote");
  }
  EXPECT_TRUE(engine_.transporte.pedidos.empty());
  // The address is looked up before the request is saved, so a failed lookup leaves no file
  // behind.
  EXPECT_TRUE(Salvos().empty());
  EXPECT_EQ(engine_.Status(), StatusEsocial::stIdle);
}

TEST_F(EnvioLoteTest, SubmissionsOfOneSecondKeepTheirOwnFiles) {
  eventos_ = {Evento(kId1)};
  std::vector<std::string> documentos;
  // Three sends in quick succession normally fall within one second, where a name made of the time
  // stamp alone would overwrite the earlier files.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ws_.Envia(2));
    documentos.push_back(ws_.envio_lote().DadosMsg());
  }
  const std::vector<std::string> nomes = Salvos();
  // Three sends with one request file and one answer file each.
  ASSERT_EQ(nomes.size(), 6u) << "a file was replaced";
  std::set<std::string> prefixos;
  for (const std::string& nome : nomes) {
    // Cuts the name down to what the two files of one send share. A name with neither ending gives
    // npos and fails the next check.
    const std::size_t fim = nome.find(nome.ends_with("-rec.xml") ? "-rec.xml" : "-env-lot.xml");
    ASSERT_NE(fim, std::string::npos) << nome;
    prefixos.insert(nome.substr(0, fim));
  }
  // The set folds each request and answer pair into one prefix, so six files must leave exactly
  // three.
  ASSERT_EQ(prefixos.size(), 3u);
  // Each prefix is the stamp, or the stamp and a sequence number of the run.
  for (const std::string& prefixo : prefixos) {
    // The stamp is 14 digits, for example 20240305140709, then 20240305140709-2 and -3. The suffix
    // is optional because the clock may move to the next second between sends.
    EXPECT_TRUE(std::regex_match(prefixo, std::regex("20[0-9]{12}(-[23])?"))) << prefixo;
    EXPECT_TRUE(fs::exists(dir_.path() / "Docs" / (prefixo + "-env-lot.xml")));
    EXPECT_TRUE(fs::exists(dir_.path() / "Docs" / (prefixo + "-rec.xml")));
  }
}

TEST_F(EnvioLoteTest, RequestAndAnswerFilesShareOneStamp) {
  struct Case {
    const char* name;
    bool salvar_soap;
    std::vector<std::string> sufixos;
  };
  // The endings are listed in the order Salvos() sorts them, since they are compared by index:
  // "-env-lot-soap.xml" precedes "-env-lot.xml" because '-' sorts before '.'.
  const Case kCases[] = {
      {"defaults", false, {"-env-lot.xml", "-rec.xml"}},
      {"with the SOAP texts", true, {"-env-lot-soap.xml", "-env-lot.xml", "-rec-soap.xml", "-rec.xml"}},
  };
  eventos_ = {Evento(kId1)};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Leaves only this case's files to count. The sequence number may still appear in the second
    // case, so it does not depend on which files exist.
    fs::remove_all(dir_.path() / "Docs");
    engine_.parametros.salvar_soap = c.salvar_soap;
    ASSERT_TRUE(ws_.Envia(2));
    const std::vector<std::string> nomes = Salvos();
    ASSERT_EQ(nomes.size(), c.sufixos.size());
    // A second call within the same second adds "-2" to the stamp.
    const std::string stamp = nomes[0].substr(0, nomes[0].size() - c.sufixos[0].size());
    EXPECT_TRUE(std::regex_match(stamp, std::regex("20[0-9]{12}(-2)?"))) << stamp;
    for (std::size_t i = 0; i < nomes.size(); ++i) EXPECT_EQ(nomes[i], stamp + c.sufixos[i]);
    const fs::path docs = dir_.path() / "Docs";
    // The files carry the declaration while DadosMsg() and RetWS() return the text without it.
    EXPECT_EQ(testing::ReadFile(docs / (stamp + "-env-lot.xml")), kDeclaracao + ws_.envio_lote().DadosMsg());
    EXPECT_EQ(testing::ReadFile(docs / (stamp + "-rec.xml")), kDeclaracao + kRetorno201);
    EXPECT_EQ(ws_.envio_lote().RetWS(), kRetorno201);
    EXPECT_EQ(ws_.envio_lote().PathNome(), stamp + "-rec.xml");
    if (c.salvar_soap) {
      EXPECT_EQ(testing::ReadFile(docs / (stamp + "-rec-soap.xml")), kDeclaracao + Resposta(kRetorno201));
    }
  }
}

TEST_F(EnvioLoteTest, UnwritableDocsFolderStopsBeforeSending) {
  // A regular file takes the place of the folder, so creating a folder beneath it fails whatever
  // rights the user running the test has.
  const fs::path arquivo = dir_.Write("Docs", "a file where the folder should be");
  engine_.parametros.path_salvar = (arquivo / "sub").string() + "/";
  eventos_ = {Evento(kId1)};
  try {
    ws_.Envia(2);
    FAIL() << "sent without saving the request";
  } catch (const EngineException& e) {
    const std::string texto = e.what();
    EXPECT_EQ(texto.rfind("Erro ao salvar.\r\n", 0), 0u) << texto;
    // What follows the prefix depends on the system, so only its presence is checked.
    EXPECT_GT(texto.size(), std::string("Erro ao salvar.\r\n").size());
  }
  // The request must be on disk before it may leave; a failed save therefore means nothing was
  // transmitted.
  EXPECT_TRUE(engine_.transporte.pedidos.empty());
  EXPECT_EQ(engine_.Status(), StatusEsocial::stIdle);
}

TEST_F(EnvioLoteTest, TransportFailureCarriesTheServicePrefix) {
  // The recording transport throws this text from Enviar after it has noted the request.
  engine_.transporte.falha = "Erro Interno: 7\r\nErro HTTP: 0\r\nURL: https://x\r\nErro: 7 - recusada\r\n";
  eventos_ = {Evento(kId1)};
  try {
    ws_.Envia(2);
    FAIL() << "a failed exchange went unreported";
  } catch (const EngineException& e) {
    // The two spaces after "WebService:" match the leading space that Servico() has. The
    // transport's text must follow unchanged, so its codes and address reach the user.
    EXPECT_EQ(std::string(e.what()), std::string("WebService:  ") + kAcao +
                                         "\r\n- Inativo ou Inoperante tente novamente.\r\n" + engine_.transporte.falha);
  }
  // The request was saved before sending; no answer file.
  const std::vector<std::string> nomes = Salvos();
  ASSERT_EQ(nomes.size(), 1u);
  EXPECT_NE(nomes[0].find("-env-lot.xml"), std::string::npos);
  EXPECT_EQ(engine_.Status(), StatusEsocial::stIdle);
}

TEST_F(EnvioLoteTest, AnswerWithoutResultIsNotAnError) {
  // There is no EnviarLoteEventosResult to extract. Envia still returns true, so a caller has to
  // look at cd_resposta, which stays 0, to learn that no batch was accepted.
  engine_.transporte.resposta = "<s:Envelope><s:Body><Outra/></s:Body></s:Envelope>";
  eventos_ = {Evento(kId1)};
  ASSERT_TRUE(ws_.Envia(2));
  EXPECT_EQ(ws_.envio_lote().RetWS(), "");
  // The raw answer is kept even when nothing could be extracted from it.
  EXPECT_EQ(ws_.envio_lote().RetornoWS(), engine_.transporte.resposta);
  EXPECT_EQ(ws_.envio_lote().ret_envio_lote().status.cd_resposta, 0);
  EXPECT_EQ(ws_.envio_lote().ret_envio_lote().dados_rec_lote.protocolo, "");
}

TEST_F(EnvioLoteTest, ResultWithNamespacePrefixAndEscapedReturn) {
  // Escapes only the angle brackets, which is enough because kRetorno201 contains no ampersand.
  std::string escapado;
  for (char ch : kRetorno201) {
    if (ch == '<') escapado += "&lt;";
    else if (ch == '>') escapado += "&gt;";
    else escapado += ch;
  }
  engine_.transporte.resposta = "<s:Envelope><s:Body><a:EnviarLoteEventosResult>" + escapado +
                                "</a:EnviarLoteEventosResult></s:Body></s:Envelope>";
  eventos_ = {Evento(kId1)};
  ASSERT_TRUE(ws_.Envia(2));
  // RetWS() keeps the result escaped, as received, although the records below are read from its
  // unescaped content.
  EXPECT_EQ(ws_.envio_lote().RetWS(), escapado);
  EXPECT_EQ(ws_.envio_lote().ret_envio_lote().status.cd_resposta, 201);
  EXPECT_EQ(ws_.envio_lote().ret_envio_lote().dados_rec_lote.protocolo, "1.2.202403.0000000000000000001");
}

// The same answer in forms XML allows: prefixes, namespaces declared on the
// envelope or the body, single quotes, numeric references, a byte-order mark
// and a declaration in front. Each reads to the same records; the saved
// answer stands on its own and is valid against the published schema.
TEST_F(EnvioLoteTest, AnswerFormsXmlAllowsReadAlike) {
  constexpr char kNsRetorno[] = "http://www.esocial.gov.br/schema/lote/eventos/envio/retornoEnvio/v1_1_0";
  constexpr char kNsServico[] = "http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0";
  // The answer document with every element under `p` ("" or "r:"), accents
  // as UTF-8 or as references.
  auto documento = [&](const std::string& p, bool referencias, const std::string& atributos_esocial) {
    auto el = [&](const std::string& nome, const std::string& conteudo) {
      return "<" + p + nome + ">" + conteudo + "</" + p + nome + ">";
    };
    // The decimal reference 234 is "ê" and the hexadecimal E1 below is "á", so both notations are
    // exercised. The brackets around codigo stay escaped in either form, as a bare one would open
    // an element.
    const std::string recebido = referencias ? "Lote recebido com advert&#234;ncias" : "Lote recebido com advertências";
    const std::string invalido = referencias ? "Campo &lt;codigo&gt; inv&#xE1;lido" : "Campo &lt;codigo&gt; inválido";
    return "<" + p + "eSocial" + atributos_esocial + ">" +
           el("retornoEnvioLoteEventos",
              el("ideEmpregador", el("tpInsc", "1") + el("nrInsc", "11222333")) +
                  el("ideTransmissor", el("tpInsc", "2") + el("nrInsc", "12345678909")) +
                  el("status",
                     el("cdResposta", "201") + el("descResposta", recebido) +
                         el("ocorrencias",
                            el("ocorrencia", el("codigo", "609") + el("descricao", invalido) + el("tipo", "2") +
                                                 el("localizacao", "/eSocial/a")) +
                                el("ocorrencia", el("codigo", "610") + el("descricao", "Outra") + el("tipo", "2")))) +
                  el("dadosRecepcaoLote", el("dhRecepcao", "2024-03-05T14:07:09.1234567-03:00") +
                                              el("versaoAplicativoRecepcao", "1.0.0") +
                                              el("protocoloEnvio", "1.2.202403.0000000000000000001"))) +
           "</" + p + "eSocial>";
  };
  const std::string soap = "http://schemas.xmlsoap.org/soap/envelope/";
  struct Case {
    const char* name;
    std::string resposta;
  } const kCases[] = {
      {"unprefixed, the namespace on the answer",
       Resposta(documento("", false, std::string(" xmlns=\"") + kNsRetorno + "\""))},
      {"prefixed, the namespaces on the envelope",
       "<soap:Envelope xmlns:soap=\"" + soap + "\" xmlns:ns2=\"" + kNsRetorno + "\" xmlns:ns1=\"" + kNsServico +
           "\"><soap:Body><ns1:EnviarLoteEventosResponse><ns1:EnviarLoteEventosResult>" + documento("ns2:", false, "") +
           "</ns1:EnviarLoteEventosResult></ns1:EnviarLoteEventosResponse></soap:Body></soap:Envelope>"},
      {"prefixed, the namespace on the body, the result unprefixed",
       "<s:Envelope xmlns:s=\"" + soap + "\"><s:Body xmlns:r=\"" + kNsRetorno +
           "\"><EnviarLoteEventosResponse xmlns=\"" + kNsServico + "\"><EnviarLoteEventosResult>" +
           documento("r:", false, "") + "</EnviarLoteEventosResult></EnviarLoteEventosResponse></s:Body></s:Envelope>"},
      {"mark, declaration, single quotes and numeric references",
       "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>\r\n<s:Envelope xmlns:s='" + soap +
           "'><s:Body><EnviarLoteEventosResponse xmlns='" + kNsServico + "'><EnviarLoteEventosResult>" +
           documento("", true, std::string(" xmlns='") + kNsRetorno + "'") +
           "</EnviarLoteEventosResult></EnviarLoteEventosResponse></s:Body></s:Envelope>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Otherwise the search for the answer file below could pick up one from an earlier case.
    fs::remove_all(dir_.path() / "Docs");
    engine_.transporte.resposta = c.resposta;
    eventos_ = {Evento(kId1)};
    ASSERT_TRUE(ws_.Envia(2));
    const RetEnvioLote& r = ws_.envio_lote().ret_envio_lote();
    EXPECT_EQ(r.ide_empregador.nr_insc, "11222333");
    EXPECT_EQ(r.ide_transmissor.tp_insc, TpInsc::tiCPF);
    EXPECT_EQ(r.ide_transmissor.nr_insc, "12345678909");
    EXPECT_EQ(r.status.cd_resposta, 201);
    EXPECT_EQ(r.status.desc_resposta, "Lote recebido com advertências");
    ASSERT_EQ(r.status.ocorrencias.size(), 2u);
    EXPECT_EQ(r.status.ocorrencias[0].codigo, 609);
    EXPECT_EQ(r.status.ocorrencias[0].descricao, "Campo <codigo> inválido");
    EXPECT_EQ(r.status.ocorrencias[0].tipo, 2);
    EXPECT_EQ(r.status.ocorrencias[0].localizacao, "/eSocial/a");
    EXPECT_EQ(r.status.ocorrencias[1].codigo, 610);
    EXPECT_EQ(r.status.ocorrencias[1].descricao, "Outra");
    EXPECT_EQ(r.status.ocorrencias[1].localizacao, "");
    // The seven decimals of the second and the -03:00 offset are dropped: the expected value is
    // 14:07:09 as written, not shifted to another zone.
    EXPECT_DOUBLE_EQ(r.dados_rec_lote.dh_recepcao, EncodeDateTime({2024, 3, 5, 14, 7, 9, 0}));
    EXPECT_EQ(r.dados_rec_lote.versao_aplic_recepcao, "1.0.0");
    EXPECT_EQ(r.dados_rec_lote.protocolo, "1.2.202403.0000000000000000001");

    const std::string& salvo = ws_.envio_lote().RetWS();
    // When the prefix is declared on the envelope or the body, the result cut out by itself would
    // hold an unbound prefix. The declaration has to travel with it for this check to pass.
    EXPECT_EQ(testing::ErrosDeEsquema(salvo, "RetornoEnvioLoteEventos-v1_1_0.xsd"), "") << salvo;
    std::string arquivo;
    for (const std::string& nome : Salvos()) {
      if (nome.ends_with("-rec.xml")) arquivo = nome;
    }
    ASSERT_FALSE(arquivo.empty()) << ::testing::PrintToString(Salvos());
    // Binary mode keeps the line endings as they are on disk, so the comparison is of exact bytes.
    std::ifstream f(dir_.path() / "Docs" / arquivo, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), kDeclaracao + salvo);
  }
}

TEST(LerRetEnvioLoteTest, Cases) {
  // Called on a bare return element without the eSocial root or a namespace, which the reader must
  // accept too.
  const std::string kOcorrencias =
      "<retornoEnvioLoteEventos><status><cdResposta>401</cdResposta><descResposta>Lote Incorreto</descResposta>"
      "<ocorrencias><ocorrencia><codigo>1001</codigo><descricao>Erro &amp; falha</descricao><tipo>1</tipo>"
      "<localizacao>/eSocial/envioLoteEventos</localizacao></ocorrencia>"
      "<ocorrencia><codigo>1002</codigo><descricao>Aviso</descricao><tipo>2</tipo><localizacao></localizacao>"
      "</ocorrencia></ocorrencias></status></retornoEnvioLoteEventos>";
  struct Case {
    const char* name;
    std::string texto;
    bool lido;
    int cd_resposta;
    std::vector<Ocorrencia> ocorrencias;
    std::string protocolo;
    DateTime dh_recepcao;
    TpInsc tp_transmissor;
  };
  const DateTime kDh = EncodeDateTime({2024, 3, 5, 14, 7, 9, 0});
  // In the bad-date case the code 201, read earlier, stays, while the protocol that follows the
  // date in the text is left empty although it is present. A false result can therefore come with
  // partly filled records.
  const Case kCases[] = {
      {"201 without occurrences", kRetorno201, true, 201, {}, "1.2.202403.0000000000000000001", kDh, TpInsc::tiCPF},
      {"two occurrences in order",
       kOcorrencias,
       true,
       401,
       {{1001, "Erro & falha", 1, "/eSocial/envioLoteEventos"}, {1002, "Aviso", 2, ""}},
       "",
       0,
       TpInsc::tiCNPJ},
      {"no return element", "<eSocial><outro/></eSocial>", false, 0, {}, "", 0, TpInsc::tiCNPJ},
      {"unknown tpInsc reads as CNPJ",
       "<retornoEnvioLoteEventos><ideTransmissor><tpInsc>9</tpInsc></ideTransmissor></retornoEnvioLoteEventos>",
       true,
       0,
       {},
       "",
       0,
       TpInsc::tiCNPJ},
      {"bad date stops the reading, keeping what was read",
       "<retornoEnvioLoteEventos><status><cdResposta>201</cdResposta></status><dadosRecepcaoLote>"
       "<dhRecepcao>xx24-03-05T14:07:09</dhRecepcao><protocoloEnvio>1.2.3</protocoloEnvio></dadosRecepcaoLote>"
       "</retornoEnvioLoteEventos>",
       false,
       201,
       {},
       "",
       0,
       TpInsc::tiCNPJ},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh record for each case, so the expected zeros, empty strings and CNPJ type are its
    // defaults and not leftovers.
    RetEnvioLote ret;
    EXPECT_EQ(LerRetEnvioLote(c.texto, ret), c.lido);
    EXPECT_EQ(ret.status.cd_resposta, c.cd_resposta);
    // None of the texts carries an estimated time, so it must remain 0 in every case.
    EXPECT_EQ(ret.status.tempo_estimado_conclusao, 0);
    ASSERT_EQ(ret.status.ocorrencias.size(), c.ocorrencias.size());
    for (std::size_t i = 0; i < c.ocorrencias.size(); ++i) {
      EXPECT_EQ(ret.status.ocorrencias[i].codigo, c.ocorrencias[i].codigo);
      EXPECT_EQ(ret.status.ocorrencias[i].descricao, c.ocorrencias[i].descricao);
      EXPECT_EQ(ret.status.ocorrencias[i].tipo, c.ocorrencias[i].tipo);
      EXPECT_EQ(ret.status.ocorrencias[i].localizacao, c.ocorrencias[i].localizacao);
    }
    EXPECT_EQ(ret.dados_rec_lote.protocolo, c.protocolo);
    EXPECT_DOUBLE_EQ(ret.dados_rec_lote.dh_recepcao, c.dh_recepcao);
    EXPECT_EQ(ret.ide_transmissor.tp_insc, c.tp_transmissor);
  }
  // Checks the fields the table has no column for, using the complete answer.
  RetEnvioLote ret;
  ASSERT_TRUE(LerRetEnvioLote(kRetorno201, ret));
  EXPECT_EQ(ret.ide_empregador.nr_insc, "11222333");
  EXPECT_EQ(ret.ide_transmissor.nr_insc, "12345678909");
  EXPECT_EQ(ret.status.desc_resposta, "Lote Recebido com Sucesso.");
  EXPECT_EQ(ret.dados_rec_lote.versao_aplic_recepcao, "1.0.0-sim");
}

}  // namespace
}  // namespace orvo
