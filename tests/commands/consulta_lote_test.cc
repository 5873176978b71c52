// The query command: the extraction of an event's part of the answer, and the
// command end to end through the built host against the HR back-end and
// eSocial simulators (a batch transmitted first, so eSocial knows its
// protocol and has decided its events' results).
#include "commands/consulta_lote.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "commands/comando_esocial_fixture.h"
#include "esocial/esocial_fixture.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EventoId;
using testing::EventoXml;

// Shared by the event ids of all the tests below; each test takes its own numbers (1 and 2, 11 to
// 14, 21, 31), so ids do not repeat between tests.
const char kRaiz[] = "11222333";

// The lookup must match the whole start tag, closing quote and bracket included. In doc the
// element of ID12 comes first, so a search for the prefix ID1 alone would cut the wrong event. A
// match returns the element with both its tags, and anything else returns an empty string.
TEST(ExtrairEventoRetornoTest, CutsTheEventsElementByItsExactStartTag) {
  const std::string a = "<evento Id=\"ID1\"><eSocial><x/></eSocial></evento>";
  const std::string b = "<evento Id=\"ID12\"><eSocial><y/></eSocial></evento>";
  const std::string doc = "<retornoEventos>" + b + a + "</retornoEventos>";
  struct Case {
    const char* name;
    std::string id;
    std::string documento;
    std::string esperado;
  } const kCases[] = {
      {"second of two, not the one whose Id it prefixes", "ID1", doc, a},
      {"first of two, through its own end only", "ID12", doc, b},
      {"absent", "ID9", doc, ""},
      {"a blank inside the tag does not match", "ID1", "<evento  Id=\"ID1\"><x/></evento>", ""},
      {"another attribute does not match", "ID1", "<evento Id=\"ID1\" evtDupl=\"true\"><x/></evento>", ""},
      {"no end tag", "ID1", "<evento Id=\"ID1\"><x/>", ""},
      {"empty document", "ID1", "", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(processos::ExtrairEventoRetorno(c.id, c.documento), c.esperado) << c.name;
  }
}

// ArquivosSob lists the file names under `pasta`, at any depth.
std::set<std::string> ArquivosSob(const fs::path& pasta) {
  std::set<std::string> nomes;
  std::error_code ec;
  // The error-code overloads turn a missing folder into an empty set instead of an exception. Only
  // file names are kept, so equal names in different subfolders count once.
  for (fs::recursive_directory_iterator it(pasta, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) nomes.insert(it->path().filename().string());
  }
  return nomes;
}

// The value of the first <tag> after the start of the event's element in the
// answer the simulator sent.
std::string CampoDoEvento(const std::string& resposta, const std::string& id, const std::string& tag) {
  // The search text includes the closing quote and bracket, so an id that is a prefix of another
  // does not match it. A missing event or field gives a marker text, which makes the caller's
  // comparison fail with a readable value.
  const auto inicio = resposta.find("<evento Id=\"" + id + "\">");
  if (inicio == std::string::npos) return "<evento ausente>";
  const auto a = resposta.find("<" + tag + ">", inicio);
  const auto b = resposta.find("</" + tag + ">", inicio);
  // The searches run to the end of the document, so a field this event lacks could be found in a
  // later one; an end tag beyond this event's own end is rejected for that reason.
  if (a == std::string::npos || b == std::string::npos || b > resposta.find("</evento>", inicio)) return "<ausente>";
  // The 2 counts the angle brackets of the start tag. For <hash>AB</hash> found at 10, the end tag
  // is at 18, so the text starts at 10 + 4 + 2 = 16 and is 18 - 10 - 4 - 2 = 2 long.
  return resposta.substr(a + tag.size() + 2, b - a - tag.size() - 2);
}

// The usual order is Transmitir, so that the eSocial simulator knows the protocol, then Hr seeded
// with LoteEnviado, then Consultar, and last Guardado to see what was stored. The eSocial
// simulator belongs to the fixture and keeps its records between these steps, while each Hr call
// gives a separate back-end.
class ConsultaLoteTest : public testing::ComandoEsocialTest {
 protected:
  Resultado Consultar(const testing::HrSimulator& hr, const json& protocolo,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& token = testing::TokenForSlug("acme")) {
    json mensagem = {{"command_id", "cmd-consultar"}, {"command_type", "consultar_protocolo_1.5"}, {"token", token}};
    // A discarded value means the key is left out of the message. A null is a different case and
    // is sent as null.
    if (!protocolo.is_discarded()) mensagem["protocolo"] = protocolo;
    return Executar(hr, mensagem, std::chrono::seconds(90), env);
  }

  // Transmitir sends one batch of `ids` (admission events) through the
  // transmit command and returns the protocol eSocial gave it.
  std::string Transmitir(const std::vector<std::string>& ids) {
    json eventos = json::array();
    // The admission events only need to be accepted here; their ids are what the later query is
    // matched by.
    for (const std::string& id : ids) eventos.push_back(Evento(id, "evtNaoPeriodico", EventoXml("evtAdmissao", id)));
    auto hr = Hr(json::array({Lote("L0", eventos)}));
    Resultado r = Executar(*hr, {{"command_id", "cmd-transmitir"},
                                 {"command_type", "transmitir_eventos_1.5"},
                                 {"token", testing::TokenForSlug("acme")}});
    EXPECT_EQ(r.reply["message"], "SUCCESS_TRANS") << r.reply.dump() << r.run.err;
    // The protocol is read from the eSocial simulator's own record and not from the command's
    // reply. The last record is taken because a test may have sent batches before. The marker
    // returned otherwise makes the later checks fail visibly.
    const auto envios = PedidosEsocial("EnviarLoteEventos");
    if (envios.empty() || !envios.back()["protocolo"].is_string()) return "<sem protocolo>";
    return envios.back()["protocolo"];
  }

  // LoteEnviado is the batch as the back-end holds it after eSocial took it:
  // status ENVIADO, the protocol, its events ENVIADO (or as `status` says).
  static json LoteEnviado(const std::string& protocolo, const std::vector<std::string>& ids,
                          const std::map<std::string, std::string>& status = {}) {
    json eventos = json::array();
    for (const std::string& id : ids) {
      // Ids missing from the map default to ENVIADO, so a test names only the exceptions: {{d,
      // "PROCESSADO"}} makes d already final and leaves the others as sent.
      auto s = status.find(id);
      eventos.push_back(
          Evento(id, "evtNaoPeriodico", EventoXml("evtAdmissao", id), s == status.end() ? "ENVIADO" : s->second));
    }
    json lote = Lote("L1", eventos, "ENVIADO");
    // The query looks the batch up by this number, so it must equal the protocol put in the
    // message unless a test wants a mismatch.
    lote["NumeroProtocolo"] = protocolo;
    return lote;
  }

  // Guardado returns the batch the command stored back (AtualizarLote), after
  // checking the call's other parameters.
  static json Guardado(const testing::HrSimulator& hr) {
    const auto corpos = PedidosHr(hr, "AtualizarLote");
    // Exactly one store call is expected: none means the result was lost, and two would mean it
    // was written twice.
    if (corpos.size() != 1) {
      // The ASSERT macros work only in functions returning void, so the failure is recorded here
      // and an empty object handed back.
      ADD_FAILURE() << corpos.size() << " AtualizarLote calls";
      return json::object();
    }
    EXPECT_EQ(corpos[0]["Consulta"], true);
    EXPECT_EQ(corpos[0]["Control"], 0);
    EXPECT_EQ(corpos[0]["EsocialLoteXmlDTO"]["Consulting"], false);
    return corpos[0]["EsocialLoteXmlDTO"];
  }

  // SemNumeracao drops the wire numbering ("$id", "@xdata.type") of a record
  // as sent, so it can seed the HR simulator again.
  static json SemNumeracao(json valor) {
    // Works on its own copy and goes down through arrays and objects alike, as batches hold
    // numbered events that hold numbered occurrences. Erasing an absent key does nothing, and
    // plain values come back unchanged.
    if (valor.is_object()) {
      valor.erase("$id");
      valor.erase("@xdata.type");
    }
    if (valor.is_structured()) {
      for (json& item : valor) item = SemNumeracao(item);
    }
    return valor;
  }

  // Finds events by code, so the checks do not depend on the order in which the batch lists them.
  // An unknown id gives an empty object.
  static json EventoDe(const json& lote, const std::string& id) {
    for (const json& e : lote["EventosPendentesXmlDTO"]) {
      if (e["CodigoEvento"] == id) return e;
    }
    return json::object();
  }

  // Needs at least one recorded query, since back() on an empty list is undefined; call it only
  // after a Consultar that reached eSocial.
  std::string UltimaResposta() const { return PedidosEsocial("ConsultarLoteEventos").back()["response"]; }
};

// Follows one batch through sending, querying and querying again, comparing what was stored with
// the very answer the simulator sent.
TEST_F(ConsultaLoteTest, TransmittedBatchIsQueriedAndItsEventsGetTheirReceipts) {
  const std::string a = EventoId(kRaiz, 1), b = EventoId(kRaiz, 2);
  const std::string protocolo = Transmitir({a, b});
  // The HR simulator marks the events of a received batch ENVIADO, as the
  // back-end does; the query starts from there.
  auto hr = Hr(json::array({LoteEnviado(protocolo, {a, b})}));

  Resultado r = Consultar(*hr, protocolo);
  ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
  EXPECT_EQ(r.reply["success"], true) << r.reply.dump();
  EXPECT_EQ(r.reply["message"], "SUCCESS_CONSULT");
  EXPECT_EQ(r.reply["description"], "Protocolo: " + protocolo + ". Consultado com sucesso");

  const auto consultas = PedidosEsocial("ConsultarLoteEventos");
  // One command must make one query, so the answer compared below is the one the command worked
  // from.
  ASSERT_EQ(consultas.size(), 1u);
  EXPECT_EQ(consultas[0]["protocolo"], protocolo);
  const std::string resposta = consultas[0]["response"];

  const json lote = Guardado(*hr);
  EXPECT_EQ(lote["Status"], "PROCESSADO");
  EXPECT_EQ(lote["NumeroProtocolo"], protocolo);
  const std::string retorno = lote["XmlRetornoConsulta"];
  // rfind with position 0 tests for a prefix. The stored text starts at the eSocial element,
  // without the SOAP envelope around it.
  EXPECT_EQ(retorno.rfind("<eSocial", 0), 0u) << retorno.substr(0, 80);
  EXPECT_NE(retorno.find("<retornoProcessamentoLoteEventos>"), std::string::npos);
  for (const std::string& id : {a, b}) {
    SCOPED_TRACE(id);
    const json e = EventoDe(lote, id);
    EXPECT_EQ(e["Status"], "PROCESSADO");
    // Accepts "1.1." followed by exactly 19 digits. The pattern only checks the shape; the next
    // comparison ties the receipt to this event.
    EXPECT_TRUE(std::regex_match(e["NumeroRecibo"].get<std::string>(), std::regex(R"(1\.1\.\d{19})")))
        << e["NumeroRecibo"];
    // Compared with this event's own part of the answer, so receipts swapped between a and b would
    // be caught.
    EXPECT_EQ(e["NumeroRecibo"], CampoDoEvento(resposta, id, "nrRecibo"));
    EXPECT_EQ(e["HashRecibo"], CampoDoEvento(resposta, id, "hash"));
    EXPECT_EQ(e["ResultadoProcessamento"], "201 - " + CampoDoEvento(resposta, id, "descResposta"));
    const std::string parte = e["XmlRetornoConsulta"];
    EXPECT_EQ(parte.rfind("<evento Id=\"" + id + "\">", 0), 0u) << parte.substr(0, 60);
    // The end tag </evento> is nine characters long.
    EXPECT_EQ(parte.substr(parte.size() - 9), "</evento>");
    // The event's part must be a verbatim cut of the batch's stored answer, not a rewritten copy
    // of it.
    EXPECT_NE(retorno.find(parte), std::string::npos);
  }
  const auto arquivos = ArquivosSob(work_.path() / "dados" / "Docs");
  // Both the request (-ped-sit) and the answer (-sit) are kept on disk under the protocol's name.
  EXPECT_TRUE(arquivos.count(protocolo + "-ped-sit.xml")) << ::testing::PrintToString(arquivos);
  EXPECT_TRUE(arquivos.count(protocolo + "-sit.xml"));

  // Asked again, the events are final and nothing about them changes.
  auto hr2 = Hr(json::array({SemNumeracao(lote)}));
  Resultado de_novo = Consultar(*hr2, protocolo);
  EXPECT_EQ(de_novo.reply["message"], "SUCCESS_CONSULT") << de_novo.reply.dump();
  // Both sides are records as sent, numbering included, so any field added, lost or changed by the
  // second query shows up here.
  EXPECT_EQ(Guardado(*hr2)["EventosPendentesXmlDTO"], lote["EventosPendentesXmlDTO"]);
}

// Queries the same transmitted batch once per case, each with its own scripted answer and a newly
// seeded back-end, so no case sees what an earlier one stored. Batch status and event status are
// checked separately, because one can change without the other.
TEST_F(ConsultaLoteTest, WhatEachAnswerWritesIntoTheBatchAndItsEvents) {
  const std::string a = EventoId(kRaiz, 11), b = EventoId(kRaiz, 12), c = EventoId(kRaiz, 13), d = EventoId(kRaiz, 14);
  const std::string protocolo = Transmitir({a, b, c, d});
  const json tres_ocorrencias = json::array({{{"codigo", 501}, {"descricao", "Primeira"}, {"tipo", 1}},
                                             {{"codigo", 502}, {"descricao", "Segunda"}, {"tipo", 1}},
                                             {{"codigo", 503}, {"descricao", "Terceira"}, {"tipo", 1}}});
  const json duas_ocorrencias =
      json::array({{{"codigo", 609}, {"descricao", "Campo inválido"}, {"tipo", 1}, {"localizacao", "/eSocial/x"}},
                   {{"codigo", 610}, {"descricao", "Outro campo"}, {"tipo", 1}, {"localizacao", "/eSocial/y"}}});
  // Carries an old occurrence, which tells clearing from appending: the 202 answer must empty the
  // list, while the 402 answer must add after it.
  json lote_com_ocorrencia = LoteEnviado(protocolo, {a, b, c, d});
  lote_com_ocorrencia["Ocorrencias"] = json::array({{{"Id", "O1"}, {"CodigoResposta", 99}, {"Descricao", "antiga"}}});
  // Differs from the transmitted protocol. The back-end simulator is made to return this batch for
  // the lookup anyway, which gives the mismatch that the last case needs.
  json outro_protocolo = LoteEnviado("1.2.202612.9999999999999999999", {a, b, c, d});

  struct Case {
    const char* name;
    json script;
    json lote;
    json faults;
    // Receives the batch as stored back, for the expectations particular to the case.
    std::function<void(const json& lote)> check;
  };
  const Case kCases[] = {
      {"101: still processing, no event changes",
       {{"answer", 101}},
       LoteEnviado(protocolo, {a, b, c, d}),
       json::object(),
       [&](const json& lote) {
         // With 101 the batch has no result yet: the answer is stored and the status moves to
         // waiting, but the response code stays null and the events stay open for a later query.
         EXPECT_EQ(lote["Status"], "AGUARDANDO_PROCESSAMENTO");
         EXPECT_NE(
             lote["XmlRetornoConsulta"].get<std::string>().find("<tempoEstimadoConclusao>30</tempoEstimadoConclusao>"),
             std::string::npos);
         EXPECT_TRUE(lote["CodigoResposta"].is_null());
         for (const json& e : lote["EventosPendentesXmlDTO"]) {
           EXPECT_EQ(e["Status"], "ENVIADO");
           EXPECT_TRUE(e["NumeroRecibo"].is_null());
           EXPECT_TRUE(e["ResultadoProcessamento"].is_null());
         }
       }},
      {"202: every event with its warning",
       {{"answer", 202}},
       lote_com_ocorrencia,
       json::object(),
       [&](const json& lote) {
         EXPECT_EQ(lote["Status"], "PROCESSADO_COM_ADVERTENCIA");
         EXPECT_TRUE(lote["Ocorrencias"].empty());  // emptied
         // The script names no event, so the batch-wide 202 must reach all four of them, each with
         // its own receipt and warning.
         for (const std::string& id : {a, b, c, d}) {
           const json e = EventoDe(lote, id);
           EXPECT_EQ(e["Status"], "PROCESSADO_COM_ADVERTENCIA") << id;
           EXPECT_EQ(e["ResultadoProcessamento"], "202 - Sucesso, com advertências.");
           EXPECT_FALSE(e["NumeroRecibo"].get<std::string>().empty());
           EXPECT_FALSE(e["HashRecibo"].get<std::string>().empty());
           ASSERT_EQ(e["Ocorrencias"].size(), 1u);
           EXPECT_EQ(e["Ocorrencias"][0]["Tipo"], 2);
           EXPECT_EQ(e["Ocorrencias"][0]["Descricao"], "Advertência simulada.");
           EXPECT_EQ(e["Ocorrencias"][0]["Localizacao"], id);
         }
       }},
      {"201 with 301, 401 and an event already processed",
       {{"eventos",
         {{a, {{"cdResposta", 301}, {"descResposta", "Em processamento"}}},
          {b, {{"cdResposta", 401}, {"ocorrencias", duas_ocorrencias}}}}}},
       LoteEnviado(protocolo, {a, b, c, d}, {{d, "PROCESSADO"}}),
       json::object(),
       [&](const json& lote) {
         // The batch counts as processed even though one of its events is refused and another is
         // still pending; those outcomes live on the events.
         EXPECT_EQ(lote["Status"], "PROCESSADO");
         const json ea = EventoDe(lote, a);
         // 301 is not a final result, so the event stays ENVIADO and gets no receipt. Only its
         // result text changes.
         EXPECT_EQ(ea["Status"], "ENVIADO");
         // The description is followed by a date and time in brackets, day first, as in "301 - Em
         // processamento (05/03/2030 14:20:00)". Only the shape is checked because the moment
         // varies.
         EXPECT_TRUE(std::regex_match(ea["ResultadoProcessamento"].get<std::string>(),
                                      std::regex(R"(301 - Em processamento \(\d\d/\d\d/20\d\d \d\d:\d\d:\d\d\))")))
             << ea["ResultadoProcessamento"];
         EXPECT_TRUE(ea["NumeroRecibo"].is_null());
         const json eb = EventoDe(lote, b);
         // 401 is a refusal: the event becomes INCONSISTENTE without a receipt, and both its
         // occurrences are stored in the order of the answer.
         EXPECT_EQ(eb["Status"], "INCONSISTENTE");
         EXPECT_EQ(eb["ResultadoProcessamento"].get<std::string>().rfind("401 - ", 0), 0u);
         EXPECT_TRUE(eb["NumeroRecibo"].is_null());
         ASSERT_EQ(eb["Ocorrencias"].size(), 2u);
         EXPECT_EQ(eb["Ocorrencias"][1]["Codigo"], 610);
         EXPECT_EQ(eb["Ocorrencias"][1]["Localizacao"], "/eSocial/y");
         // The script has no entry for c, so it shows the normal outcome next to the special ones.
         EXPECT_EQ(EventoDe(lote, c)["Status"], "PROCESSADO");
         const json ed = EventoDe(lote, d);  // listed in the answer, left as it was
         EXPECT_EQ(ed["Status"], "PROCESSADO");
         // The null receipt and null answer prove that d was skipped, as its status alone would
         // look the same had it been processed again.
         EXPECT_TRUE(ed["NumeroRecibo"].is_null());
         EXPECT_TRUE(ed["XmlRetornoConsulta"].is_null());
       }},
      {"402 with three occurrences: the batch is refused",
       {{"answer", 402}, {"ocorrencias", tres_ocorrencias}, {"descResposta", "Lote com erro"}},
       lote_com_ocorrencia,
       json::object(),
       [&](const json& lote) {
         // A refusal of the whole batch is recorded on the batch with its code, description and
         // occurrences.
         EXPECT_EQ(lote["Status"], "INCONSISTENTE");
         EXPECT_EQ(lote["CodigoResposta"], 402);
         EXPECT_EQ(lote["Descricao"], "Lote com erro");
         ASSERT_EQ(lote["Ocorrencias"].size(), 4u);  // appended after the one it had
         EXPECT_EQ(lote["Ocorrencias"][0]["Descricao"], "antiga");
         // Index 0 holds the old occurrence, so i is both the position and the offset of the code:
         // position 1 has 501, position 3 has 503.
         for (int i = 1; i <= 3; ++i) {
           EXPECT_EQ(lote["Ocorrencias"][i]["CodigoResposta"], 500 + i);
           EXPECT_EQ(lote["Ocorrencias"][i]["TipoEnvio"], "LoteTRANSMISSAO");
         }
         // The batch was refused as a whole, so there is no result for any single event and they
         // keep their status.
         for (const json& e : lote["EventosPendentesXmlDTO"]) EXPECT_EQ(e["Status"], "ENVIADO");
       }},
      {"a batch under another protocol: no event changes",
       json::object(),
       json::object(),
       {{"GetLotePorProtocolo", {{"status", 200}, {"json", outro_protocolo}}}},
       [&](const json& lote) {
         // The answer still updates the batch itself; only the events are left alone, since the
         // batch found is not the one that was asked about.
         EXPECT_EQ(lote["Status"], "PROCESSADO");
         for (const json& e : lote["EventosPendentesXmlDTO"]) {
           EXPECT_EQ(e["Status"], "ENVIADO");
           EXPECT_TRUE(e["NumeroRecibo"].is_null());
         }
       }},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    // An empty batch in the case seeds the back-end with nothing, and the canned lookup reply in
    // the faults supplies the batch instead.
    auto hr = Hr(k.lote.empty() ? json::array() : json::array({k.lote}), k.faults);
    // Set after Transmitir and before the query, with a single entry for the one query that the
    // case makes.
    esocial_->SetScript({{"ConsultarLoteEventos", json::array({k.script})}});
    Resultado r = Consultar(*hr, protocolo);
    ASSERT_EQ(r.reply["message"], "SUCCESS_CONSULT") << r.reply.dump() << r.run.err;
    const json lote = Guardado(*hr);
    // Whatever the case, the stored text must equal the raw answer from the start of the eSocial
    // element up to the end tag of the SOAP result. Both positions come from the same recorded
    // response, and their difference is the length of the cut.
    EXPECT_EQ(lote["XmlRetornoConsulta"],
              UltimaResposta().substr(
                  UltimaResposta().find("<eSocial"),
                  UltimaResposta().find("</ConsultarLoteEventosResult>") - UltimaResposta().find("<eSocial")));
    k.check(lote);
  }
}

// Some file names are built from text that arrives from outside: the totalizer type in the answer
// and the protocol in the message. Both are given path separators here, and nothing may be written
// outside the Docs folder.
TEST_F(ConsultaLoteTest, NamesFromTheMessageOrTheAnswerStayInsideDocs) {
  const std::string a = EventoId(kRaiz, 21);
  const std::string protocolo = Transmitir({a});
  // One event gets two totalizers, one whose type climbs out of the folder and one that is well
  // formed. The bad one must be dropped without costing the good one or failing the command.
  esocial_->SetScript(
      {{"ConsultarLoteEventos",
        json::array(
            {{{"eventos",
               {{a,
                 {{"tot", json::array({{{"tipo", "../../S5002"}, {"xml", "<eSocial><evtBasesTrab/></eSocial>"}},
                                       {{"tipo", "S5001"}, {"xml", "<eSocial><evtBasesFGTS/></eSocial>"}}})}}}}}}})}});
  auto hr = Hr(json::array({LoteEnviado(protocolo, {a})}));
  Resultado r = Consultar(*hr, protocolo);
  ASSERT_EQ(r.reply["message"], "SUCCESS_CONSULT") << r.reply.dump();
  const fs::path docs = work_.path() / "dados" / "Docs";
  // Also proves that files were written at all; the loop below would pass on an empty folder.
  EXPECT_EQ(LerArquivo(docs / (a + "-S5001.xml")).find("<evtBasesFGTS/>") != std::string::npos, true);
  // A type that is not a totalizer's is not made into a file name: it could
  // name a file of another kind.
  for (const auto& nome : ArquivosSob(docs)) EXPECT_EQ(nome.find("S5002"), std::string::npos) << nome;

  // A protocol holding XML's special characters and path separators: the
  // request carries it escaped (eSocial reads it back intact), and the saved
  // files are named by its safe form.
  const std::string estranho = "../../fora/<p>&\"x\"";
  auto hr2 = Hr(json::array({LoteEnviado(estranho, {a})}));
  Resultado r2 = Consultar(*hr2, estranho);
  ASSERT_EQ(r2.reply["message"], "SUCCESS_CONSULT") << r2.reply.dump();
  // The first query of this test is recorded too, so the last record is the one for the odd
  // protocol.
  const json consulta = PedidosEsocial("ConsultarLoteEventos").back();
  EXPECT_EQ(consulta["protocolo"], estranho);  // the simulator parsed the request
  // Checks the raw body, because the parsed protocol alone would not show how the characters were
  // escaped on the wire.
  EXPECT_NE(consulta["body"].get<std::string>().find("<protocoloEnvio>../../fora/&lt;p&gt;&amp;&quot;x&quot;"),
            std::string::npos)
      << consulta["body"];
  const json lote = Guardado(*hr2);
  // The unknown protocol is an answer from eSocial and not a failure of the command, so the reply
  // is a success and the refusal is stored on the batch.
  EXPECT_EQ(lote["Status"], "INCONSISTENTE");  // eSocial does not know the protocol
  EXPECT_EQ(lote["CodigoResposta"], 501);
  // Each of / < > & and the double quote becomes an underscore while dots and letters stay, so
  // ../../fora/ turns into .._.._fora_ and the rest into _p___x_. Without separators the dots
  // cannot climb.
  EXPECT_TRUE(fs::exists(docs / ".._.._fora__p___x_-ped-sit.xml")) << ::testing::PrintToString(ArquivosSob(docs));
  EXPECT_TRUE(fs::exists(docs / ".._.._fora__p___x_-sit.xml"));
  // Docs lies two levels below the test folder, so an unchanged ../../fora would land here.
  EXPECT_FALSE(fs::exists(work_.path() / "fora"));
  // The same path taken from the folder above Docs would land one level higher.
  EXPECT_FALSE(fs::exists(work_.path().parent_path() / "fora"));
}

// Each case breaks one step of the query and expects a failure reply with nothing stored back. The
// last case breaks the store itself, so there the call is made and refused.
TEST_F(ConsultaLoteTest, FailuresStoreNothingBack) {
  const std::string a = EventoId(kRaiz, 31);
  const std::string protocolo = Transmitir({a});
  const std::string erro = "Erro ao consultar o protocolo: " + protocolo + ". Erro Message: ";
  // Validation failures reply with this generic message and the reason as description; failures
  // after validation reply ERROR_CONSULT with a description that starts with erro.
  const std::string generico =
      "Erro ao processar o comando. command_id: cmd-consultar, command_type: consultar_protocolo_1.5";
  const json lote = LoteEnviado(protocolo, {a});
  // The batch carries the right protocol, so the lookup finds it and the failure comes from its
  // empty event list.
  json sem_eventos = Lote("L1", json::array(), "ENVIADO");
  sem_eventos["NumeroProtocolo"] = protocolo;
  const json falha_hr = {{"status", 500}, {"json", {{"error", {{"code", "X"}, {"message", "servidor fora"}}}}}};

  // Both ends of the validity lie in the past, while the issuer is the same test authority as for
  // the good certificate, so expiry is the only thing wrong with it.
  testing::CertRequest pedido_vencido;
  pedido_vencido.not_before = -7200;
  pedido_vencido.not_after = -3600;
  const testing::TestCert vencido = pki_->Issue(pedido_vencido);
  // A folder of its own keeps the expired certificate out of the other cases, which use the
  // fixture's folder.
  testing::WriteFile(work_.path() / "pfx-vencido" / "vencido.pfx", pki_->Pkcs12(vencido, "senha-do-pfx"));
  // A picker that ends with an error and prints no choice stands for a user who cancels.
  testing::WriteScript(work_.path() / "cancela.sh", "exit 1\n");

  struct Case {
    const char* name;
    json protocolo;
    json lotes;
    json faults;
    json script;
    std::string message;
    // Only the start of the description is compared, because some tails vary, such as the expiry
    // date or the back-end's error text.
    std::string description_prefix;
    // Added to the fixture's environment for this case only. An empty value unsets a variable, so
    // the picker case removes the configured serial and the host has to ask the picker.
    std::map<std::string, std::string> env = {};
    std::string token = testing::TokenForSlug("acme");
  };
  // Makes Consultar leave the key out, which separates "no protocolo" from the null and empty
  // cases after it.
  const json sem = json(json::value_t::discarded);
  const Case kCases[] = {
      {"no protocolo", sem, json::array({lote}), {}, {}, generico, "protocolo não informado"},
      {"null protocolo", nullptr, json::array({lote}), {}, {}, generico, "protocolo não informado"},
      {"empty protocolo", "", json::array({lote}), {}, {}, generico, "protocolo não pode estar em branco"},
      {"unreadable token",
       protocolo,
       json::array({lote}),
       {},
       {},
       "ERROR_CONSULT",
       erro + "Invalid token",
       {},
       "sem-pontos"},
      {"batch cannot be fetched",
       protocolo,
       json::array({lote}),
       {{"GetLotePorProtocolo", falha_hr}},
       {},
       "ERROR_CONSULT",
       erro},
      {"no batch for the protocol",
       protocolo,
       json::array(),
       {},
       {},
       "ERROR_CONSULT",
       erro + "Lote não encontrado para o protocolo: " + protocolo},
      {"batch without events",
       protocolo,
       json::array({sem_eventos}),
       {},
       {},
       "ERROR_CONSULT",
       erro + "O primeiro lote (L1) não possui eventos para consultar"},
      {"picker cancelled",
       protocolo,
       json::array({lote}),
       {},
       {},
       "ERROR_CONSULT",
       erro + "Certificado não informado",
       {{"ORVO_CERT_SERIAL", ""}, {"ORVO_PICKER", (work_.path() / "cancela.sh").string()}}},
      {"certificate expired",
       protocolo,
       json::array({lote}),
       {},
       {},
       "ERROR_CONSULT",
       erro + "Certificado Vencido - Vencimento: ",
       {{"ORVO_CERT_SERIAL", vencido.serial_text}, {"ORVO_PKCS12_DIR", (work_.path() / "pfx-vencido").string()}}},
      {"SOAP fault",
       protocolo,
       json::array({lote}),
       {},
       {{"fault", "soap500"}},
       "ERROR_CONSULT",
       erro + "\r\nErro Interno: 0\r\nErro HTTP: 500"},
      {"answer cut in the middle",
       protocolo,
       json::array({lote}),
       {},
       {{"fault", "malformed"}},
       "ERROR_CONSULT",
       erro + "O retorno da consulta do eSocial não pôde ser lido"},
      {"store back fails", protocolo, json::array({lote}), {{"AtualizarLote", falha_hr}}, {}, "ERROR_CONSULT", erro},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto hr = Hr(c.lotes, c.faults);
    // An empty brace in the table makes a null json value, so it is replaced with an empty object,
    // meaning an answer with nothing scripted.
    esocial_->SetScript({{"ConsultarLoteEventos", json::array({c.script.is_null() ? json::object() : c.script})}});
    Resultado r = Consultar(*hr, c.protocolo, c.env, c.token);
    // A failed command is still a normal run of the host: the error travels in the reply and the
    // exit code stays 0.
    ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
    EXPECT_EQ(r.reply["success"], false);
    EXPECT_EQ(r.reply["message"], c.message);
    EXPECT_EQ(r.reply["description"].get<std::string>().rfind(c.description_prefix, 0), 0u) << r.reply.dump();
    // A case without faults holds a null here, for which contains returns false, so it takes the
    // other branch.
    if (c.faults.contains("AtualizarLote")) {
      // The batch was updated here only; the back-end refused it.
      EXPECT_NE(r.reply["description"].get<std::string>().find("AtualizarLote/\r\nStatus code: 500"), std::string::npos)
          << r.reply.dump();
    } else {
      // Checked at the back-end and not in the reply, since a command could report an error after
      // it had already stored something.
      EXPECT_TRUE(PedidosHr(*hr, "AtualizarLote").empty());
    }
  }
}

}  // namespace
}  // namespace orvo
