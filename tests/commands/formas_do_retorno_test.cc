// The transmit and query commands end to end on answers in the published
// schemas' shape, written in the forms XML allows: unprefixed with each
// document's namespace on itself, or prefixed with the namespaces on the
// envelope; accents as UTF-8 or as numeric references; a byte-order mark and
// a declaration before the envelope. Every answer is checked against the
// published schemas, and what the HR back-end receives and the saved files
// are compared field by field with the answer as sent, read here with libxml2.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/comando_esocial_fixture.h"
#include "esocial/esocial_fixture.h"
#include "support/contrato_esocial.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EventoId;
using testing::EventoXml;
using testing::XmlLido;

// Runs one scenario three times, once per way of writing the answers: four events are transmitted,
// then queried by the protocol the transmission gave. The same script settings go to both answers
// of the eSocial simulator, which stays up for the whole test, while each command gets its own HR
// simulator, so the requests of the two commands don't mix. Expected values are mostly read back
// from the simulator's logged response. The query can't run before the transmission, which yields
// its protocol, and each round clears Docs because saved files are found by the end of their
// names.
const char kRaiz[] = "11222333";
// Namespace of the result document of a single event, used to tell it from the other eSocial
// elements nested in the same answer.
constexpr char kNsRetornoEvento[] = "http://www.esocial.gov.br/schema/evt/retornoEvento/v1_2_1";

// Adds to the command fixture two lookups, one for saved files and one for the document inside a
// SOAP result.
class FormasDoRetornoTest : public testing::ComandoEsocialTest {
 protected:
  // The one file under Docs whose name ends with `fim`, read; "" when there
  // is none or more than one.
  std::string Salvo(const std::string& fim) const {
    // Collects all matches instead of stopping at the first, so a file written twice under
    // different names fails the test as surely as one not written. Only Docs itself is listed, not
    // its subfolders.
    std::vector<fs::path> achados;
    for (const auto& e : fs::directory_iterator(work_.path() / "dados" / "Docs")) {
      if (e.path().filename().string().ends_with(fim)) achados.push_back(e.path());
    }
    EXPECT_EQ(achados.size(), 1u) << fim;
    // The expectation above doesn't stop the test, so the size is checked again before indexing.
    return achados.size() == 1 ? LerArquivo(achados[0]) : std::string();
  }

  // The answer document inside the Result element of an answer as sent.
  static XmlLido::No Documento(const XmlLido& resposta, const char* resultado) {
    // The search goes first to the Result element and then below it, so an eSocial element
    // elsewhere in the envelope can't be taken. The same names serve the prefixed and the
    // unprefixed forms.
    return resposta.Primeiro("eSocial", resposta.Primeiro(resultado));
  }
};

TEST_F(FormasDoRetornoTest, TransmitAndQueryReadEveryFormAlike) {
  // The two flags say what the raw response must look like under these settings. They are checked
  // on the text itself, so a form the simulator failed to produce can't pass as covered.
  struct Forma {
    const char* name;
    json passo;  // the simulator's writing settings for both answers
    bool prefixos;
    bool referencias;
  } const kFormas[] = {
      {"unprefixed, UTF-8", json::object(), false, false},
      {"prefixed, namespaces on the envelope, numeric references, mark and declaration",
       {{"prefixos", true}, {"referencias_numericas", true}, {"preambulo", true}},
       true,
       true},
      {"unprefixed, numeric references", {{"referencias_numericas", true}}, false, true},
  };
  // Declared outside the loop so that Ids don't repeat between forms: the first round uses 1 to 4,
  // the second 5 to 8, the third 9 to 12.
  int sequencia = 0;
  for (const Forma& forma : kFormas) {
    SCOPED_TRACE(forma.name);
    // A -rec.xml or -sit.xml left by the previous form would give Salvo more than one match.
    fs::remove_all(work_.path() / "dados" / "Docs");
    // Each Id stands for one outcome in the query: a is accepted with warnings (202), b is
    // rejected (401), c is still processing (301), and d has no entry in the script, so the
    // simulator answers it by its own default.
    const std::string a = EventoId(kRaiz, ++sequencia), b = EventoId(kRaiz, ++sequencia),
                      c = EventoId(kRaiz, ++sequencia), d = EventoId(kRaiz, ++sequencia);
    const std::vector<std::string> ids = {a, b, c, d};

    // Transmission.
    json eventos = json::array();
    for (const std::string& id : ids) eventos.push_back(Evento(id, "evtNaoPeriodico", EventoXml("evtAdmissao", id)));
    auto hr = Hr(json::array({Lote("L0", eventos)}));
    json envio = forma.passo;
    envio["dhRecepcao"] = "2024-03-05T14:07:09.1234567-03:00";
    json consulta = forma.passo;
    // A list of pairs that each begin with a string becomes a JSON object, here keyed by event Id.
    consulta["eventos"] = {
        {a,
         {{"cdResposta", 202},
          {"descResposta", "Sucesso, com advertências"},
          {"evtDupl", true},
          {"dhProcessamento", "2024-03-05T14:07:10"},
          {"ocorrencias", json::array({{{"codigo", 609},
                                        {"descricao", "Campo <codigo> inválido & revisto"},
                                        {"tipo", 2},
                                        {"localizacao", "/eSocial/evtAdmissao/a"}},
                                       {{"codigo", 610}, {"descricao", "Cálculo revisto"}, {"tipo", 2}}})},
          {"tot", json::array({{{"tipo", "S5001"},
                                {"xml",
                                 "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtBasesTrab/v_S_01_03_00\">"
                                 "<evtBasesTrab Id=\"ID1\"><a>1</a></evtBasesTrab></eSocial>"}},
                               {{"tipo", "S5011"},
                                {"xml",
                                 "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtCS/v_S_01_03_00\">"
                                 "<evtCS Id=\"ID2\"><b>2</b></evtCS></eSocial>"}}})}}},
        {b,
         {{"cdResposta", 401},
          {"evtDupl", false},
          {"ocorrencias", json::array({{{"codigo", 140},
                                        {"descricao", "Erro de preenchimento"},
                                        {"tipo", 1},
                                        {"localizacao", "/eSocial/evtAdmissao/b"}},
                                       {{"codigo", 141}, {"descricao", "Outro erro"}, {"tipo", 1}}})}}},
        {c, {{"cdResposta", 301}, {"descResposta", "Em processamento"}, {"dhProcessamento", "2024-03-05T14:07:11.5Z"}}},
    };
    // Both answers are scripted before the first command, since the query later in this round uses
    // the same simulator.
    esocial_->SetScript(
        {{"EnviarLoteEventos", json::array({envio})}, {"ConsultarLoteEventos", json::array({consulta})}});
    Resultado t = Executar(*hr, {{"command_id", "cmd-transmitir"},
                                 {"command_type", "transmitir_eventos_1.5"},
                                 {"token", testing::TokenForSlug("acme")}});
    ASSERT_EQ(t.reply["message"], "SUCCESS_TRANS") << t.reply.dump() << t.run.err;

    // The last request is the one of this round.
    const std::string resposta_envio = PedidosEsocial("EnviarLoteEventos").back()["response"];
    EXPECT_EQ(resposta_envio.find("\xEF\xBB\xBF<?xml") == 0, forma.passo.contains("preambulo"));
    EXPECT_EQ(resposta_envio.find("<re:retornoEnvioLoteEventos>") != std::string::npos, forma.prefixos);
    XmlLido enviado(resposta_envio);
    XmlLido::No doc_envio = Documento(enviado, "EnviarLoteEventosResult");
    EXPECT_EQ(XmlLido::ErrosDeEsquema(doc_envio, "RetornoEnvioLoteEventos-v1_1_0.xsd"), "");
    const std::string protocolo = enviado.Campo(doc_envio, "protocoloEnvio");
    // An empty protocol has to stop the test here: it goes into the query and forms the saved
    // file's name, and Salvo would then look for any file ending in -sit.xml.
    ASSERT_FALSE(protocolo.empty());

    const auto devolvidos = PedidosHr(*hr, "ProcessarLoteEnviado");
    ASSERT_EQ(devolvidos.size(), 1u);
    EXPECT_EQ(devolvidos[0]["Status"], "ENVIADO");
    EXPECT_EQ(devolvidos[0]["NumeroProtocolo"], protocolo);
    // The back-end gets the code as a number while the XML holds text, hence the conversion.
    EXPECT_EQ(devolvidos[0]["CodigoResposta"], std::stoi(enviado.Campo(doc_envio, "cdResposta")));

    // The saved answer stands on its own, holds the same fields and is valid.
    const std::string rec = Salvo("-rec.xml");
    XmlLido salvo_envio(rec);
    EXPECT_EQ(XmlLido::ErrosDeEsquema(salvo_envio.Raiz(), "RetornoEnvioLoteEventos-v1_1_0.xsd"), "");
    for (const char* campo : {"tpInsc", "nrInsc", "cdResposta", "descResposta", "dhRecepcao",
                              "versaoAplicativoRecepcao", "protocoloEnvio"}) {
      EXPECT_EQ(salvo_envio.Campo(nullptr, campo), enviado.Campo(doc_envio, campo)) << campo;
    }

    // Query.
    auto hr2 = Hr(json::array({[&] {
      json eventos_enviados = json::array();
      for (const std::string& id : ids) {
        eventos_enviados.push_back(Evento(id, "evtNaoPeriodico", EventoXml("evtAdmissao", id), "ENVIADO"));
      }
      json lote = Lote("L1", eventos_enviados, "ENVIADO");
      lote["NumeroProtocolo"] = protocolo;
      return lote;
    }()}));
    Resultado q = Executar(*hr2, {{"command_id", "cmd-consultar"},
                                  {"command_type", "consultar_protocolo_1.5"},
                                  {"token", testing::TokenForSlug("acme")},
                                  {"protocolo", protocolo}});
    ASSERT_EQ(q.reply["message"], "SUCCESS_CONSULT") << q.reply.dump() << q.run.err;

    const std::string resposta = PedidosEsocial("ConsultarLoteEventos").back()["response"];
    EXPECT_EQ(resposta.find("<rp:retornoProcessamentoLoteEventos>") != std::string::npos, forma.prefixos);
    EXPECT_EQ(resposta.find("&#234;") != std::string::npos, forma.referencias);  // the ê of "advertências"
    XmlLido consultado(resposta);
    XmlLido::No doc = Documento(consultado, "ConsultarLoteEventosResult");
    EXPECT_EQ(XmlLido::ErrosDeEsquema(doc, "RetornoProcessamentoLote-v1_3_0.xsd"), "");

    const auto atualizados = PedidosHr(*hr2, "AtualizarLote");
    ASSERT_EQ(atualizados.size(), 1u);
    const json lote = atualizados[0]["EsocialLoteXmlDTO"];
    EXPECT_EQ(lote["Status"], "PROCESSADO");
    const std::string sit = Salvo(protocolo + "-sit.xml");
    // The file is the text handed to the back-end with only a declaration put before it, byte for
    // byte.
    EXPECT_EQ(sit, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + lote["XmlRetornoConsulta"].get<std::string>());
    XmlLido salvo_consulta(lote["XmlRetornoConsulta"].get<std::string>());
    EXPECT_EQ(XmlLido::ErrosDeEsquema(salvo_consulta.Raiz(), "RetornoProcessamentoLote-v1_3_0.xsd"), "");

    const auto no_retorno = consultado.Todos("evento", doc);
    ASSERT_EQ(no_retorno.size(), ids.size());
    std::map<std::string, XmlLido::No> por_id;
    // Indexed by Id so that the checks don't depend on the two sides listing events in the same
    // order.
    for (XmlLido::No e : no_retorno) por_id[XmlLido::Atributo(e, "Id")] = e;
    for (const json& e : lote["EventosPendentesXmlDTO"]) {
      const std::string id = e["CodigoEvento"];
      SCOPED_TRACE(id);
      // Without this check, the lookup below would insert a null node for an unknown Id.
      ASSERT_TRUE(por_id.count(id));
      XmlLido::No ev = por_id[id];
      const std::string cd = consultado.Campo(ev, "cdResposta");
      const std::string desc = consultado.Campo(ev, "descResposta");
      const std::map<std::string, std::string> kStatus = {
          {"201", "PROCESSADO"}, {"202", "PROCESSADO_COM_ADVERTENCIA"}, {"401", "INCONSISTENTE"}, {"301", "ENVIADO"}};
      // A code outside the table makes at() throw, which fails the test. An event with 301 stays
      // ENVIADO, as it was before the query.
      EXPECT_EQ(e["Status"], kStatus.at(cd));
      if (cd == "301") {
        // For c, 2024-03-05T14:07:11.5Z must read 05/03/2024 14:07:11: the fraction is dropped and
        // the hour isn't shifted for the Z.
        EXPECT_EQ(e["ResultadoProcessamento"], "301 - " + desc + " (05/03/2024 14:07:11)");
      } else {
        EXPECT_EQ(e["ResultadoProcessamento"], cd + " - " + desc);
      }
      if (cd == "201" || cd == "202") {
        EXPECT_EQ(e["NumeroRecibo"], consultado.Campo(ev, "nrRecibo"));
        EXPECT_EQ(e["HashRecibo"], consultado.Campo(ev, "hash"));
      } else {
        EXPECT_TRUE(e["NumeroRecibo"].is_null());
      }
      const auto ocorrencias = consultado.Todos("ocorrencia", ev);
      // Occurrences are expected only for warnings and rejections, so a and b have two each; with
      // 201 or 301 the list must be empty whatever the answer holds.
      ASSERT_EQ(e["Ocorrencias"].size(), cd == "201" || cd == "301" ? 0u : ocorrencias.size());
      for (std::size_t i = 0; i < e["Ocorrencias"].size(); ++i) {
        const json& o = e["Ocorrencias"][i];
        EXPECT_EQ(o["Codigo"], std::stoi(consultado.Campo(ocorrencias[i], "codigo")));
        EXPECT_EQ(o["Tipo"], std::stoi(consultado.Campo(ocorrencias[i], "tipo")));
        EXPECT_EQ(o["Descricao"], consultado.Campo(ocorrencias[i], "descricao"));
        // Codes 610 and 141 are scripted without a location, so this also covers occurrences
        // lacking one.
        EXPECT_EQ(o["Localizacao"], consultado.Campo(ocorrencias[i], "localizacao"));
      }
      // The event's own part of the answer stands on its own: the evento
      // element with its Id, and inside it the event's result document.
      if (cd == "301") continue;  // the event is not updated yet
      XmlLido parte(e["XmlRetornoConsulta"].get<std::string>());
      EXPECT_EQ(XmlLido::Atributo(parte.Raiz(), "Id"), id);
      EXPECT_EQ(XmlLido::Atributo(parte.Raiz(), "evtDupl"), XmlLido::Atributo(ev, "evtDupl"));
      XmlLido::No resultado = nullptr;
      // The totalizers of event a are eSocial elements too, so the name alone isn't enough and the
      // namespace decides.
      for (XmlLido::No n : parte.Todos("eSocial")) {
        if (XmlLido::Namespace(n) == kNsRetornoEvento) resultado = n;
      }
      ASSERT_NE(resultado, nullptr);
      EXPECT_EQ(XmlLido::ErrosDeEsquema(resultado, "RetornoEvento-v1_2_1.xsd"), "");
      EXPECT_EQ(parte.Campo(resultado, "cdResposta"), cd);
    }
    const json ea = [&] {
      for (const json& e : lote["EventosPendentesXmlDTO"]) {
        if (e["CodigoEvento"] == a) return e;
      }
      return json();
    }();
    ASSERT_EQ(ea["Ocorrencias"].size(), 2u);
    // Compared with literals, not with values read back from the response, so a misreading shared
    // by the command and the test's own reader would still show. The escaped characters must
    // arrive as plain < > and &.
    EXPECT_EQ(ea["Ocorrencias"][0]["Descricao"], "Campo <codigo> inválido & revisto");
    EXPECT_EQ(ea["ResultadoProcessamento"], "202 - Sucesso, com advertências");

    // The totalizers as sent, one file each.
    const auto tots = consultado.Todos("tot", por_id[a]);
    ASSERT_EQ(tots.size(), 2u);
    for (XmlLido::No tot : tots) {
      const std::string tipo = XmlLido::Atributo(tot, "tipo");
      // The file name joins the event Id and the type, such as the Id of a followed by -S5001.xml.
      XmlLido arquivo(Salvo(a + "-" + tipo + ".xml"));
      EXPECT_EQ(XmlLido::Texto(arquivo.Raiz()), XmlLido::Texto(tot)) << tipo;
      // The saved root is the document inside tot, not tot itself, so its namespace is compared
      // with that of the nested eSocial.
      EXPECT_EQ(XmlLido::Namespace(arquivo.Raiz()), XmlLido::Namespace(consultado.Primeiro("eSocial", tot))) << tipo;
    }
  }
}

}  // namespace
}  // namespace orvo
