// The transmit command end to end: the built host started as the browser
// starts it, the HR back-end simulator and the eSocial simulator over HTTPS.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "commands/comando_esocial_fixture.h"
#include "esocial/esocial_fixture.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EventoId;
using testing::EventoXml;

// Event ids are built from this root and a serial number. The tests take separate serials (1 to 4,
// 10, 20, 30, 50 to 52, 60), so an id points to the test it came from.
const char kRaiz[] = "11222333";

class TransmissaoEventosTest : public testing::ComandoEsocialTest {
 protected:
  // Runs the host once with a transmit command and waits for its reply. The defaults suit a normal
  // run; tests shorten the timeout to have the host killed, or replace the environment or token to
  // make it fail early.
  Resultado Rodar(const testing::HrSimulator& hr, std::chrono::milliseconds timeout = std::chrono::seconds(90),
                  const std::map<std::string, std::string>& env = {},
                  const std::string& token = testing::TokenForSlug("acme")) {
    return Executar(hr,
                    {{"command_id", "cmd-transmitir"}, {"command_type", "transmitir_eventos_1.5"}, {"token", token}},
                    timeout, env);
  }

  // Devolvidos returns the batches handed back, in order.
  static std::vector<json> Devolvidos(const testing::HrSimulator& hr) { return PedidosHr(hr, "ProcessarLoteEnviado"); }

  // Diario counts the journal entries still waiting for a hand-back.
  int Diario() const {
    // The error_code forms keep a missing state folder from throwing: the walk ends at once and
    // the count is 0, which is also the result once the journal has removed its folder. Entries
    // put aside or half written end in another extension and are not counted.
    int n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(work_.path() / "estado", ec), end; !ec && it != end; it.increment(ec)) {
      n += it->path().extension() == ".json" ? 1 : 0;
    }
    return n;
  }

  std::vector<json> Envios() const { return PedidosEsocial("EnviarLoteEventos"); }
};

TEST_F(TransmissaoEventosTest, GroupsAnswersAndWhatGoesBack) {
  const std::string t1 = EventoId(kRaiz, 1), n1 = EventoId(kRaiz, 2), n2 = EventoId(kRaiz, 3), p1 = EventoId(kRaiz, 4);
  auto hr = Hr(json::array({
      Lote("L1", json::array({Evento(t1, "evtTabela", EventoXml("evtInfoEmpregador", t1))})),
      // The first event decides the group, whatever the others are.
      Lote("L2", json::array({Evento(n1, "evtNaoPeriodico", EventoXml("evtAdmissao", n1)),
                              Evento(n2, "evtPeriodico", EventoXml("evtDeslig", n2))})),
      Lote("L3", json::array({Evento(p1, "evtPeriodico", EventoXml("evtRemun", p1))})),
      Lote("L4", json::array()),
  }));
  // Answers are used in the order of submission: an empty object means the simulator's normal
  // answer, for L1, then 101 for L2 and 401 for L3. L4 needs none because it has no events.
  esocial_->SetScript(
      {{"EnviarLoteEventos",
        json::array({json::object(),
                     {{"answer", 101}},
                     {{"answer", 401},
                      {"descResposta", "Lote incorreto"},
                      {"ocorrencias", json::array({{{"codigo", 140}, {"descricao", "Erro A"}, {"tipo", 1}},
                                                   {{"codigo", 141}, {"descricao", "Erro B"}, {"tipo", 1}}})}}})}});
  Resultado r = Rodar(*hr);
  ASSERT_EQ(r.run.exit_code, 0) << r.run.err;
  EXPECT_EQ(r.reply["success"], true) << r.reply.dump();
  EXPECT_EQ(r.reply["message"], "SUCCESS_TRANS");
  EXPECT_EQ(r.reply["description"], "Lote(s) transmitido(s) com sucesso");

  const auto envios = Envios();
  ASSERT_EQ(envios.size(), 3u);
  // The type of the first event picks the group: evtTabela gives 1, evtNaoPeriodico 2 and
  // evtPeriodico 3. L2 also holds an evtPeriodico event in second place and must still go out as
  // group 2. Matching by index also checks that batches are sent in list order.
  const char* grupos[] = {"grupo=\"1\"", "grupo=\"2\"", "grupo=\"3\""};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(envios[i]["body"].get<std::string>().find(grupos[i]), std::string::npos) << i;
  }
  EXPECT_EQ(esocial_->SuccessfulHandshakes(), 1);  // one connection for the run

  const auto lotes = Devolvidos(*hr);
  // One more than was sent: the empty batch is handed back as well.
  ASSERT_EQ(lotes.size(), 4u);
  // 201
  EXPECT_EQ(lotes[0]["Status"], "ENVIADO");
  EXPECT_EQ(lotes[0]["CodigoResposta"], 201);
  EXPECT_FALSE(lotes[0]["NumeroProtocolo"].get<std::string>().empty());
  EXPECT_EQ(lotes[0]["Xml"].get<std::string>().rfind("<eSocial xmlns=", 0), 0u);
  // 101: protocol and status; code, description and estimate untouched.
  EXPECT_EQ(lotes[1]["Status"], "AGUARDANDO_PROCESSAMENTO");
  EXPECT_FALSE(lotes[1]["NumeroProtocolo"].get<std::string>().empty());
  EXPECT_TRUE(lotes[1]["CodigoResposta"].is_null());
  EXPECT_TRUE(lotes[1]["TempoEstimadoConclusao"].is_null()) << lotes[1]["TempoEstimadoConclusao"];
  // 401 with two occurrences.
  EXPECT_EQ(lotes[2]["Status"], "INCONSISTENTE");
  EXPECT_EQ(lotes[2]["CodigoResposta"], 401);
  EXPECT_EQ(lotes[2]["Descricao"], "Lote incorreto");
  ASSERT_EQ(lotes[2]["Ocorrencias"].size(), 2u);
  EXPECT_EQ(lotes[2]["Ocorrencias"][1]["CodigoResposta"], 141);
  EXPECT_EQ(lotes[2]["Ocorrencias"][1]["TipoEnvio"], "LoteTRANSMISSAO");
  // Without events: handed back unchanged, nothing sent.
  EXPECT_EQ(lotes[3]["Status"], "COM_XML");
  EXPECT_EQ(Diario(), 0);  // every answered batch was taken back
}

// The hand-back fails once after eSocial has accepted the batch. The protocol then exists in the
// journal alone on this side, so the next run has to deliver it from there and must not submit the
// batch again.
TEST_F(TransmissaoEventosTest, AFailedHandBackIsJournaledAndHandedBackFirstByTheNextRun) {
  const std::string a = EventoId(kRaiz, 10);
  auto hr = Hr(json::array({Lote("L1", json::array({Evento(a, "evtNaoPeriodico", EventoXml("evtAdmissao", a))}))}),
               {{"ProcessarLoteEnviado",
                 {{"status", 500}, {"json", {{"error", {{"code", "X"}, {"message", "fora"}}}}}, {"times", 1}}}});
  Resultado primeiro = Rodar(*hr);
  // A failed transmission still ends with exit code 0. The failure is told in the reply, so a test
  // that looked at the exit code alone would miss it.
  ASSERT_EQ(primeiro.run.exit_code, 0) << primeiro.run.err;
  EXPECT_EQ(primeiro.reply["message"], "ERROR_TRANS");
  ASSERT_EQ(Envios().size(), 1u);
  const std::string protocolo = Envios()[0]["protocolo"];
  // The user is told the protocol that eSocial issued, even though the back-end has not stored it.
  EXPECT_NE(primeiro.reply["description"].get<std::string>().find("protocolo " + protocolo), std::string::npos)
      << primeiro.reply.dump();

  Resultado segundo = Rodar(*hr);
  EXPECT_EQ(segundo.reply["message"], "ERROR_TRANS") << segundo.reply.dump();  // nothing new to send
  EXPECT_EQ(Envios().size(), 1u);                                              // the batch went to eSocial once
  const auto lotes = Devolvidos(*hr);
  // The simulator records the refused hand-back too, so the two are the failed one and its replay.
  ASSERT_EQ(lotes.size(), 2u);
  EXPECT_EQ(lotes[1], lotes[0]);  // the journaled record, as first written
  EXPECT_EQ(lotes[1]["NumeroProtocolo"], protocolo);
  EXPECT_EQ(Diario(), 0);
}

// The back-end holds its answer for 30 seconds and the host is killed after 8, so it dies with the
// submission done and the hand-back open. The delay must stay well above the timeout, or the host
// would finish and there would be nothing to recover.
TEST_F(TransmissaoEventosTest, AHostKilledDuringTheHandBackLosesNothing) {
  const std::string a = EventoId(kRaiz, 20);
  auto hr = Hr(json::array({Lote("L1", json::array({Evento(a, "evtNaoPeriodico", EventoXml("evtAdmissao", a))}))}),
               {{"ProcessarLoteEnviado", {{"delay", 30}, {"times", 1}}}});
  Resultado morto = Rodar(*hr, std::chrono::seconds(8));
  EXPECT_TRUE(morto.run.timed_out);
  ASSERT_EQ(Envios().size(), 1u);
  // The entry is already on disk when the host dies, which shows that the answer is journaled
  // before the hand-back is tried and removed only after it succeeds.
  EXPECT_EQ(Diario(), 1);

  Resultado segundo = Rodar(*hr);
  EXPECT_EQ(Envios().size(), 1u);
  // Looks for the protocol in any of the hand-backs and sets no number for them, since what
  // matters is that the back-end was given it and that the batch was not submitted again.
  bool devolvido = false;
  for (const json& lote : Devolvidos(*hr)) devolvido |= lote["NumeroProtocolo"] == Envios()[0]["protocolo"];
  EXPECT_TRUE(devolvido) << segundo.reply.dump();
  EXPECT_EQ(Diario(), 0);
}

TEST_F(TransmissaoEventosTest, FailuresBeforeAnythingIsSent) {
  // The last two members have defaults, so a case names them only when it needs another
  // environment or token.
  struct Case {
    const char* name;
    json lotes;
    json faults;
    std::string message;
    std::string description_prefix;
    std::map<std::string, std::string> env = {};
    std::string token = testing::TokenForSlug("acme");
  };
  const std::string a = EventoId(kRaiz, 30);
  const json um_lote =
      json::array({Lote("L1", json::array({Evento(a, "evtNaoPeriodico", EventoXml("evtAdmissao", a))}))});
  // Stands in for the certificate picker. Its non-zero exit is what the host takes as the user
  // cancelling.
  testing::WriteScript(work_.path() / "cancela.sh", "exit 1\n");
  // The message tells the stages apart. A token that cannot be read gives the general command
  // error with the command's id and type, a failed fetch of the batches gives ERROR_LOTE, and the
  // remaining cases give ERROR_TRANS with the reason in the description. Only the start of the
  // description is compared, as the fetch error goes on with details from the back-end.
  const Case kCases[] = {
      {"picker cancelled",
       um_lote,
       json::object(),
       "ERROR_TRANS",
       "Certificado não informado",
       {{"ORVO_CERT_SERIAL", ""}, {"ORVO_PICKER", (work_.path() / "cancela.sh").string()}}},
      {"unreadable token",
       um_lote,
       json::object(),
       "Erro ao processar o comando. command_id: cmd-transmitir, command_type: transmitir_eventos_1.5",
       "Invalid token",
       {},
       "sem-pontos"},
      {"no batch", json::array(), json::object(), "ERROR_TRANS", "Nenhum lote gerado para transmitir"},
      {"first batch without events", json::array({Lote("L1", json::array())}), json::object(), "ERROR_TRANS",
       "O primeiro lote (L1) não possui eventos para transmitir"},
      {"batches cannot be fetched",
       json::array({Lote("L1", json::array({Evento(a, "evtNaoPeriodico", EventoXml("evtAdmissao", a))}))}),
       {{"GetLotesGerados", {{"status", 500}, {"json", {{"error", {{"code", "X"}, {"message", "fora"}}}}}}}},
       "ERROR_LOTE",
       "Erro ao obter lote(s) gerado(s)\r\nMsg"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto hr = Hr(c.lotes, c.faults);
    Resultado r = Rodar(*hr, std::chrono::seconds(90), c.env, c.token);
    EXPECT_EQ(r.reply["success"], false);
    EXPECT_EQ(r.reply["message"], c.message);
    EXPECT_EQ(r.reply["description"].get<std::string>().rfind(c.description_prefix, 0), 0u) << r.reply.dump();
    // The eSocial simulator belongs to the fixture and is shared by the cases, so this also covers
    // the cases already run.
    EXPECT_TRUE(Envios().empty());
  }
}

// The first batch is good in each case and the second brings the trouble. This shows that a
// failure midway does not take back what was already done: L1 is submitted and handed back
// whatever happens to L2.
TEST_F(TransmissaoEventosTest, FailuresOnTheWay) {
  const std::string a = EventoId(kRaiz, 50), b = EventoId(kRaiz, 51), c2 = EventoId(kRaiz, 52);
  const json primeiro = Lote("L1", json::array({Evento(a, "evtNaoPeriodico", EventoXml("evtAdmissao", a))}));
  struct Case {
    const char* name;
    json segundo;
    json script;
    std::string message;
    std::string description_prefix;
    // How many batches the back-end must be given: 1 when the failure stops L2 from being
    // answered, 2 when L2 is still sent despite an event that fails validation.
    std::size_t devolvidos;
  };
  const Case kCases[] = {
      {"SOAP fault",
       Lote("L2", json::array({Evento(b, "evtNaoPeriodico", EventoXml("evtAdmissao", b))})),
       {{"EnviarLoteEventos", json::array({json::object(), {{"fault", "soap500"}}})}},
       "ERROR_TRANS",
       "WebService:  http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0/ServicoEnviarLoteEventos/"
       "EnviarLoteEventos\r\n- Inativo ou Inoperante tente novamente.\r\nErro Interno: 0\r\nErro HTTP: 500\r\n",
       1},
      {"event without XML", Lote("L2", json::array({Evento(b, "evtNaoPeriodico", nullptr)})), json::object(),
       "ERROR_TRANS", "Nullable: Cannot convert SNull into string", 1},
      // An event that fails validation is named; its batch is still sent and handed back.
      {"event fails validation",
       Lote("L2", json::array({Evento(b, "evtNaoPeriodico", EventoXml("evtAdmissao", b)),
                               Evento(c2, "evtNaoPeriodico",
                                      "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtDeslig/v_S_01_02_00\">"
                                      "<evtDeslig Id=\"" +
                                          c2 + "\"><semIdeEvento/></evtDeslig></eSocial>")})),
       json::object(), "Erro ao carregar XML", "Evento(s) não assinado(s):\r\n" + c2 + ": Falha na validação", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto hr = Hr(json::array({primeiro, c.segundo}));
    // A case without a script leaves the earlier one in place. The SOAP fault case comes first and
    // lists one answer for each of its two submissions, so the order of the cases matters if a
    // script is added or lengthened.
    if (!c.script.empty()) esocial_->SetScript(c.script);
    // Submissions add up over the cases, while the back-end simulator is new in each one. Hence
    // the count before the run is needed here but not for the hand-backs.
    const std::size_t antes = Envios().size();
    Resultado r = Rodar(*hr);
    EXPECT_EQ(r.reply["success"], false);
    EXPECT_EQ(r.reply["message"], c.message);
    EXPECT_EQ(r.reply["description"].get<std::string>().rfind(c.description_prefix, 0), 0u) << r.reply.dump();
    const auto lotes = Devolvidos(*hr);
    ASSERT_EQ(lotes.size(), c.devolvidos);
    EXPECT_EQ(lotes[0]["Id"], "L1");
    // A lower bound, because the cases differ: with the SOAP fault L2 is submitted as well, while
    // an event without XML stops the run after L1.
    EXPECT_GE(Envios().size(), antes + 1);
  }
}

// A signature covers the exact content of the event, so signing again or reformatting would change
// or invalidate it. The event is signed by the host's own signing command first, then given to the
// back-end as a pending event.
TEST_F(TransmissaoEventosTest, AnEventSignedBeforeIsSentUnchanged) {
  const std::string a = EventoId(kRaiz, 60);
  testing::WriteFile(work_.path() / "evento.xml", EventoXml("evtAdmissao", a));
  testing::RunOptions o;
  o.args = {"assinar", (work_.path() / "evento.xml").string(), "-o", (work_.path() / "assinado.xml").string()};
  o.env = AmbienteCertificado();
  ASSERT_EQ(testing::Run(testing::HostBinary(), o).exit_code, 0);
  const std::string assinado = LerArquivo(work_.path() / "assinado.xml");
  // Guards the premise: with an unsigned file the run would sign the event itself and the test
  // would no longer cover one signed before.
  ASSERT_NE(assinado.find("<SignatureValue>"), std::string::npos);

  auto hr = Hr(json::array({Lote("L1", json::array({Evento(a, "evtNaoPeriodico", assinado)}))}));
  Resultado r = Rodar(*hr);
  EXPECT_EQ(r.reply["message"], "SUCCESS_TRANS") << r.reply.dump();
  ASSERT_EQ(Envios().size(), 1u);
  // The comparison starts at the root element because anything ahead of it, such as an XML
  // declaration, cannot stand inside the batch document. The record handed back has no such limit,
  // so below the whole text must be equal.
  EXPECT_NE(Envios()[0]["body"].get<std::string>().find(assinado.substr(assinado.find("<eSocial"))), std::string::npos);
  EXPECT_EQ(Devolvidos(*hr)[0]["EventosPendentesXmlDTO"][0]["Xml"], assinado);
}

}  // namespace
}  // namespace orvo
