// The transmit road under kills, double clicks and faults: the built host,
// the HR back-end simulator and the eSocial simulator over HTTPS, with the
// host stopped by SIGKILL at every step of the road and run again.
//
// For every batch the checks count the submissions eSocial received and the
// protocols the back-end holds: a batch reaches eSocial at most once unless
// the user decides otherwise; every protocol eSocial issued is held by the
// back-end, or the run says plainly that the batch may have been received
// (the only honest answer when the process died before eSocial's answer was
// on disk); and no hand-back overwrites a newer state.
//
// Kill points: the journal's own steps (each fsync, rename and unlink of an
// entry or its folder) through a preloaded library that kills the host right
// before the chosen step; and the points where a peer holds the road (eSocial
// holding a request it read, the back-end holding a hand-back it read or
// stored), where the test kills the host once the peer's record shows it got
// there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/comando_esocial_fixture.h"
#include "esocial/esocial_fixture.h"
#include "support/environment.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EventoId;
using testing::EventoXml;

const char kRaiz[] = "11222333";
constexpr int kMorto = -9;  // exit code of a host killed by SIGKILL

class TransmissaoUmaVezTest : public testing::ComandoEsocialTest {
 public:
  struct Lote {
    std::string id;
    std::string evento;
  };

  // DoisLotes makes two batches of one admission event each, their event
  // Ids unique in the test (`serie` picks them).
  std::vector<Lote> DoisLotes(int serie) const {
    return {{"L1", EventoId(kRaiz, serie * 10 + 1)}, {"L2", EventoId(kRaiz, serie * 10 + 2)}};
  }

  std::unique_ptr<testing::HrSimulator> HrDe(const std::vector<Lote>& lotes, const json& faults = json::object()) {
    json lista = json::array();
    for (const Lote& l : lotes) {
      lista.push_back(ComandoEsocialTest::Lote(
          l.id, json::array({Evento(l.evento, "evtNaoPeriodico", EventoXml("evtAdmissao", l.evento))})));
    }
    return Hr(lista, faults);
  }

  Resultado Transmitir(const testing::HrSimulator& hr, const std::map<std::string, std::string>& env,
                       std::function<bool()> kill_when = {}) {
    return Executar(hr,
                    {{"command_id", "cmd-transmitir"},
                     {"command_type", "transmitir_eventos_1.5"},
                     {"token", testing::TokenForSlug("acme")}},
                    std::chrono::seconds(90), env, std::move(kill_when));
  }

  // Submissions counts what eSocial received of a batch (a submission it
  // refused with an HTTP error was not taken, and may be sent again), and
  // the protocols it issued for it.
  struct Submissoes {
    std::size_t recebidas = 0;
    std::vector<std::string> protocolos;
  };
  Submissoes SubmissoesDe(const Lote& lote) const {
    Submissoes s;
    for (const json& q : PedidosEsocial("EnviarLoteEventos")) {
      if (q["body"].get<std::string>().find(lote.evento) == std::string::npos) continue;
      if (q["response_status"].is_number() && q["response_status"].get<int>() >= 300) continue;
      ++s.recebidas;
      if (q.contains("protocolo") && q["protocolo"].is_string()) s.protocolos.push_back(q["protocolo"]);
    }
    return s;
  }

  // Guardados returns the protocols the back-end was handed for a batch, in
  // the order the hand-backs arrived (stored or not).
  static std::vector<std::string> Guardados(const testing::HrSimulator& hr, const Lote& lote) {
    std::vector<std::string> p;
    for (const json& b : PedidosHr(hr, "ProcessarLoteEnviado")) {
      if (b["Id"] == lote.id) p.push_back(b["NumeroProtocolo"]);
    }
    return p;
  }

  // Guardado is the batch as the back-end holds it now.
  static json Guardado(const testing::HrSimulator& hr, const Lote& lote) {
    for (const json& l : hr.Lotes()) {
      if (l["Id"] == lote.id) return l;
    }
    return nullptr;
  }

  static int Entradas(const fs::path& estado) {
    int n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(estado, ec), end; !ec && it != end; it.increment(ec)) {
      n += it->path().extension() == ".json" ? 1 : 0;
    }
    return n;
  }

  static bool DizTalvezRecebido(const json& reply, const Lote& lote) {
    return reply.value("description", "").find("O lote " + lote.id + " pode ter sido recebido pelo eSocial") !=
           std::string::npos;
  }

  // Conferir checks every batch after the last run, whose reply is `ultima`.
  void Conferir(const testing::HrSimulator& hr, const std::vector<Lote>& lotes, const json& ultima,
                const fs::path& estado) const {
    bool incerto = false;
    for (const Lote& lote : lotes) {
      SCOPED_TRACE(lote.id);
      const Submissoes s = SubmissoesDe(lote);
      EXPECT_LE(s.recebidas, 1u) << "the batch reached eSocial twice";
      const json guardado = Guardado(hr, lote);
      for (const std::string& p : s.protocolos) {
        if (guardado["NumeroProtocolo"] != p) {
          EXPECT_TRUE(DizTalvezRecebido(ultima, lote))
              << "protocol " << p
              << " issued by eSocial is neither held by the back-end nor reported: " << ultima.dump();
          incerto = true;
        } else {
          EXPECT_EQ(guardado["Status"], "ENVIADO");  // never set back
        }
      }
      if (s.recebidas == 0) {
        EXPECT_EQ(guardado["NumeroProtocolo"], "");
      }
      if (DizTalvezRecebido(ultima, lote)) incerto = true;
    }
    // Settled runs leave no entry behind; a batch left for the user's
    // decision keeps its one.
    if (!incerto) {
      EXPECT_EQ(Entradas(estado), 0);
    }
  }

  std::map<std::string, std::string> Ambiente(const fs::path& estado) const {
    return {{"ORVO_STATE_DIR", estado.string()}, {"ORVO_ESOCIAL_TIMEOUT_MS", "60000"}};
  }
};

TEST_F(TransmissaoUmaVezTest, KilledAtEveryStepOfTheJournalNothingIsSentTwiceOrLost) {
  const std::string shim = ORVO_TEST_KILL_AT_STEP;
  std::string asan = testing::GetEnv("ASAN_OPTIONS").value_or("");
  asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
  int passos = 0;
  for (int n = 1; n <= 40; ++n) {
    SCOPED_TRACE("killed before step " + std::to_string(n));
    const std::vector<Lote> lotes = DoisLotes(n);
    auto hr = HrDe(lotes);
    const fs::path estado = work_.path() / ("estado-" + std::to_string(n));
    const fs::path log = work_.path() / ("passos-" + std::to_string(n) + ".log");
    auto env = Ambiente(estado);
    env["LD_PRELOAD"] = shim;
    env["ASAN_OPTIONS"] = asan;
    env["ORVO_KILL_AT_STEP"] = std::to_string(n);
    env["ORVO_KILL_STEPS_LOG"] = log.string();
    Resultado primeiro = Transmitir(*hr, env);
    if (primeiro.run.exit_code != kMorto) {
      // Past the last step: the run went through untouched.
      EXPECT_EQ(primeiro.reply["message"], "SUCCESS_TRANS") << primeiro.reply.dump() << primeiro.run.err;
      Conferir(*hr, lotes, primeiro.reply, estado);
      break;
    }
    passos = n;
    const std::string passo = [&] {
      std::string linhas = LerArquivo(log), ultima;
      std::istringstream in(linhas);
      for (std::string l; std::getline(in, l);) ultima = l;
      return ultima;
    }();
    SCOPED_TRACE("step: " + passo);

    Resultado segundo = Transmitir(*hr, Ambiente(estado));
    ASSERT_EQ(segundo.run.exit_code, 0) << segundo.run.err;
    const std::size_t depois_do_segundo = PedidosEsocial("EnviarLoteEventos").size();
    Conferir(*hr, lotes, segundo.reply, estado);
    // A run that stops on a batch that may have been received sends nothing.
    if (DizTalvezRecebido(segundo.reply, lotes[0]) || DizTalvezRecebido(segundo.reply, lotes[1])) {
      EXPECT_EQ(segundo.reply["message"], "ERROR_TRANS");
      EXPECT_NE(segundo.reply["description"].get<std::string>().find("Nada foi enviado"), std::string::npos);
      Resultado terceiro = Transmitir(*hr, Ambiente(estado));
      EXPECT_EQ(PedidosEsocial("EnviarLoteEventos").size(), depois_do_segundo) << "sent again without a decision";
      Conferir(*hr, lotes, terceiro.reply, estado);
    }
  }
  // Two batches, each with an intent, an answer and a removal, every one
  // made durable in more than one step.
  EXPECT_GE(passos, 12) << "the journal's steps were not all reached";
  RecordProperty("kill_points", passos);
  std::cout << "killed at " << passos << " steps of the journal:\n"
            << LerArquivo(work_.path() / "passos-40.log")
            << LerArquivo(work_.path() / ("passos-" + std::to_string(passos + 1) + ".log"));
}

TEST_F(TransmissaoUmaVezTest, ASecondRunStartedTogetherTakesOverWhenTheFirstIsKilledAtAnyStep) {
  // The second run waits on the lock; the first dies holding it, at each
  // step of the journal in turn. The lock goes with the process, and the
  // second run settles what the first left.
  const std::string shim = ORVO_TEST_KILL_AT_STEP;
  std::string asan = testing::GetEnv("ASAN_OPTIONS").value_or("");
  asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
  int passos = 0;
  for (int n = 1; n <= 40; ++n) {
    SCOPED_TRACE("first run killed before step " + std::to_string(n));
    const std::vector<Lote> lotes = DoisLotes(200 + n);
    auto hr = HrDe(lotes);
    const fs::path estado = work_.path() / ("juntos-" + std::to_string(n));
    auto env = Ambiente(estado);
    env["ORVO_TRANSMIT_WAIT"] = "60";
    auto morto = env;
    morto["LD_PRELOAD"] = shim;
    morto["ASAN_OPTIONS"] = asan;
    morto["ORVO_KILL_AT_STEP"] = std::to_string(n);
    Resultado primeiro, segundo;
    std::thread outro([&] { primeiro = Transmitir(*hr, morto); });
    // The second starts once the first holds the lock (its journal folder
    // exists from then on), so the two do not race for it.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(estado / "lotes-enviados") && std::chrono::steady_clock::now() < limite) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    segundo = Transmitir(*hr, env);
    outro.join();
    if (primeiro.run.exit_code != kMorto) {
      EXPECT_EQ(primeiro.reply["message"], "SUCCESS_TRANS") << primeiro.reply.dump();
      EXPECT_EQ(segundo.reply["description"], "Nenhum lote gerado para transmitir") << segundo.reply.dump();
      break;
    }
    passos = n;
    Conferir(*hr, lotes, segundo.reply, estado);
  }
  EXPECT_GE(passos, 12);
}

TEST_F(TransmissaoUmaVezTest, KilledWhereAPeerHoldsTheRoad) {
  struct Case {
    const char* name;
    json esocial_script;
    json hr_faults;
    // The peer's record that shows the road is held where the case says.
    std::function<bool(const TransmissaoUmaVezTest&, const testing::HrSimulator&, const Lote&)> chegou;
  };
  const auto esocial_leu = [this](const TransmissaoUmaVezTest&, const testing::HrSimulator&, const Lote& l) {
    for (const json& a : esocial_->Arrivals()) {
      if (a["body"].get<std::string>().find(l.evento) != std::string::npos) return true;
    }
    return false;
  };
  const auto hr_leu = [](const TransmissaoUmaVezTest&, const testing::HrSimulator& hr, const Lote& l) {
    return !Guardados(hr, l).empty();
  };
  const Case kCases[] = {
      {"eSocial read the request and holds its answer",
       {{"EnviarLoteEventos", json::array({{{"delay_ms", 30000}}})}},
       json::object(),
       esocial_leu},
      {"the back-end read the hand-back and drops it unstored",
       json::object(),
       {{"ProcessarLoteEnviado", {{"delay", 2}, {"drop", true}, {"times", 1}}}},
       hr_leu},
      {"the back-end stored the hand-back and holds its answer",
       json::object(),
       {{"ProcessarLoteEnviado", {{"after", true}, {"delay", 30}, {"times", 1}}}},
       hr_leu},
  };
  int serie = 50;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Lote> lotes = DoisLotes(++serie);
    auto hr = HrDe(lotes, c.hr_faults);
    if (!c.esocial_script.empty()) esocial_->SetScript(c.esocial_script);
    const fs::path estado = work_.path() / ("estado-" + std::to_string(serie));
    const testing::HrSimulator& hr_ref = *hr;
    Resultado primeiro = Transmitir(*hr, Ambiente(estado), [&] { return c.chegou(*this, hr_ref, lotes[0]); });
    ASSERT_TRUE(primeiro.run.killed) << "the peer never held the road: " << primeiro.reply.dump();
    esocial_->SetScript(json::object());

    Resultado segundo = Transmitir(*hr, Ambiente(estado));
    Conferir(*hr, lotes, segundo.reply, estado);
    if (DizTalvezRecebido(segundo.reply, lotes[0]) || DizTalvezRecebido(segundo.reply, lotes[1])) {
      // Only when eSocial's answer never reached the disk: the batch held by
      // eSocial, and nothing after it sent.
      EXPECT_FALSE(c.esocial_script.empty()) << segundo.reply.dump();
      EXPECT_TRUE(DizTalvezRecebido(segundo.reply, lotes[0])) << segundo.reply.dump();
      EXPECT_EQ(SubmissoesDe(lotes[1]).recebidas, 0u);
    } else {
      EXPECT_EQ(segundo.reply["message"], "SUCCESS_TRANS") << segundo.reply.dump();
      for (const Lote& l : lotes) EXPECT_EQ(SubmissoesDe(l).recebidas, 1u) << l.id;
    }
  }
}

TEST_F(TransmissaoUmaVezTest, AReplayNeverSetsBackWhatTheBackEndMovedOn) {
  // The back-end stores the hand-back and answers 500: the entry stays. A
  // query then moves the batch on; the next transmit must not hand the old
  // record back over it.
  const std::vector<Lote> lotes = {{"L1", EventoId(kRaiz, 91)}};
  auto hr = HrDe(lotes, {{"ProcessarLoteEnviado",
                          {{"after", true},
                           {"status", 500},
                           {"json", {{"error", {{"code", "X"}, {"message", "fora"}}}}},
                           {"times", 1}}}});
  const fs::path estado = work_.path() / "estado";
  Resultado primeiro = Transmitir(*hr, Ambiente(estado));
  EXPECT_EQ(primeiro.reply["message"], "ERROR_TRANS") << primeiro.reply.dump();
  EXPECT_EQ(Entradas(estado), 1);
  ASSERT_EQ(SubmissoesDe(lotes[0]).protocolos.size(), 1u);
  const std::string protocolo = SubmissoesDe(lotes[0]).protocolos[0];

  Resultado consulta = Executar(*hr,
                                {{"command_id", "cmd-consultar"},
                                 {"command_type", "consultar_protocolo_1.5"},
                                 {"token", testing::TokenForSlug("acme")},
                                 {"protocolo", protocolo}},
                                std::chrono::seconds(90), Ambiente(estado));
  ASSERT_EQ(consulta.reply["message"], "SUCCESS_CONSULT") << consulta.reply.dump();
  const auto atualizados = PedidosHr(*hr, "AtualizarLote");
  ASSERT_FALSE(atualizados.empty());
  EXPECT_EQ(atualizados.back()["EsocialLoteXmlDTO"]["Status"], "PROCESSADO");

  Resultado segundo = Transmitir(*hr, Ambiente(estado));
  EXPECT_EQ(Guardados(*hr, lotes[0]).size(), 1u) << "the stale record was handed back again";
  EXPECT_EQ(PedidosHr(*hr, "AtualizarLote").size(), atualizados.size());
  EXPECT_EQ(SubmissoesDe(lotes[0]).recebidas, 1u);
  EXPECT_EQ(Entradas(estado), 0);
  EXPECT_EQ(segundo.reply["description"], "Nenhum lote gerado para transmitir") << segundo.reply.dump();
}

TEST_F(TransmissaoUmaVezTest, TwoRunsStartedTogetherSendEachBatchOnce) {
  struct Case {
    const char* name;
    std::string espera;
  };
  for (const Case& c : {Case{"the second waits", "30"}, Case{"the second refuses at once", "0"}}) {
    SCOPED_TRACE(c.name);
    const std::vector<Lote> lotes = DoisLotes(c.espera == "0" ? 70 : 80);
    auto hr = HrDe(lotes, {{"ProcessarLoteEnviado", {{"delay", 1}}}});  // a run that takes a while
    const fs::path estado = work_.path() / ("estado-" + c.espera);
    auto env = Ambiente(estado);
    env["ORVO_TRANSMIT_WAIT"] = c.espera;
    Resultado a, b;
    std::thread outro([&] { b = Transmitir(*hr, env); });
    a = Transmitir(*hr, env);
    outro.join();
    for (const Lote& l : lotes) EXPECT_EQ(SubmissoesDe(l).recebidas, 1u) << l.id;
    std::multiset<std::string> descricoes = {a.reply.value("description", ""), b.reply.value("description", "")};
    EXPECT_EQ(descricoes.count("Lote(s) transmitido(s) com sucesso"), 1u) << a.reply.dump() << b.reply.dump();
    const std::string outra = *std::find_if(descricoes.begin(), descricoes.end(), [](const std::string& d) {
      return d != "Lote(s) transmitido(s) com sucesso";
    });
    if (c.espera == "0") {
      EXPECT_EQ(outra,
                "Outra transmissão para este servidor de RH e esta empresa ainda está em andamento; nada foi enviado. "
                "Aguarde o fim dela e tente novamente.");
    } else {
      EXPECT_EQ(outra, "Nenhum lote gerado para transmitir");  // the first took them all
    }
    Conferir(*hr, lotes, a.reply, estado);
  }
}

TEST_F(TransmissaoUmaVezTest, TheSameBackEndSpelledAnotherWayFindsTheSameJournal) {
  const std::vector<Lote> lotes = {{"L1", EventoId(kRaiz, 95)}};
  auto hr =
      HrDe(lotes, {{"ProcessarLoteEnviado",
                    {{"status", 500}, {"json", {{"error", {{"code", "X"}, {"message", "fora"}}}}}, {"times", 1}}}});
  const fs::path estado = work_.path() / "estado";
  Resultado primeiro = Transmitir(*hr, Ambiente(estado));
  EXPECT_EQ(primeiro.reply["message"], "ERROR_TRANS");
  // https://127.0.0.1:<port>/empresa, now with the port's default spelled
  // differently and a trailing slash: the same back-end.
  std::string outra = hr->url();
  outra.replace(0, 5, "HTTPS");
  outra += "/";
  auto env = Ambiente(estado);
  env["ORVO_HR_URL"] = outra;
  Resultado segundo = Transmitir(*hr, env);
  EXPECT_EQ(SubmissoesDe(lotes[0]).recebidas, 1u);
  EXPECT_EQ(Guardados(*hr, lotes[0]).size(), 2u) << segundo.reply.dump();  // the failed one, then the replay
  EXPECT_EQ(Entradas(estado), 0);
}

TEST_F(TransmissaoUmaVezTest, AFailedSubmissionIsSentAgainOnlyWhenItCertainlyWasNotReceived) {
  struct Case {
    const char* name;
    json script;
    bool nada_escuta;      // eSocial's address points at a closed port
    bool talvez_recebido;  // the next run must stop and say so
  };
  const Case kCases[] = {
      {"eSocial answers with a SOAP fault",
       {{"EnviarLoteEventos", json::array({{{"fault", "soap500"}}})}},
       false,
       false},
      {"nothing listens at eSocial's address", json::object(), true, false},
      {"the connection drops after the request",
       {{"EnviarLoteEventos", json::array({{{"fault", "drop"}}})}},
       false,
       true},
  };
  int serie = 130;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Lote> lotes = {{"L1", EventoId(kRaiz, ++serie)}};
    auto hr = HrDe(lotes);
    const fs::path estado = work_.path() / ("estado-" + std::to_string(serie));
    const fs::path ini = work_.path() / "dados" / "eSocialServicos.ini";
    if (c.nada_escuta) {
      std::string texto = esocial_->ServicosIni();
      const std::string porta = ":" + std::to_string(esocial_->port());
      for (auto pos = texto.find(porta); pos != std::string::npos; pos = texto.find(porta, pos + 1)) {
        texto.replace(pos, porta.size(), ":1");  // a privileged port nothing here serves
      }
      testing::WriteFile(ini, texto);
    }
    esocial_->SetScript(c.script);
    Resultado primeiro = Transmitir(*hr, Ambiente(estado));
    EXPECT_EQ(primeiro.reply["message"], "ERROR_TRANS") << primeiro.reply.dump();
    EXPECT_EQ(DizTalvezRecebido(primeiro.reply, lotes[0]), c.talvez_recebido) << primeiro.reply.dump();
    EXPECT_EQ(Entradas(estado), c.talvez_recebido ? 1 : 0);
    testing::WriteFile(ini, esocial_->ServicosIni());
    esocial_->SetScript(json::object());

    const std::size_t antes = SubmissoesDe(lotes[0]).recebidas;
    Resultado segundo = Transmitir(*hr, Ambiente(estado));
    if (c.talvez_recebido) {
      EXPECT_TRUE(DizTalvezRecebido(segundo.reply, lotes[0])) << segundo.reply.dump();
      EXPECT_EQ(SubmissoesDe(lotes[0]).recebidas, antes) << "sent again without the user's decision";
    } else {
      EXPECT_EQ(segundo.reply["message"], "SUCCESS_TRANS") << segundo.reply.dump();
      EXPECT_EQ(SubmissoesDe(lotes[0]).recebidas, antes + 1);
      Conferir(*hr, lotes, segundo.reply, estado);
    }
  }
}

TEST_F(TransmissaoUmaVezTest, ADuplicateInTheListIsRefusedBeforeAnythingIsSent) {
  const std::string a = EventoId(kRaiz, 101), b = EventoId(kRaiz, 102);
  const auto evento = [&](const std::string& id) {
    return Evento(id, "evtNaoPeriodico", EventoXml("evtAdmissao", id));
  };
  struct Case {
    const char* name;
    json lotes;
    std::string description;
  };
  const Case kCases[] = {
      {"a batch listed twice",
       json::array({ComandoEsocialTest::Lote("L1", json::array({evento(a)})),
                    ComandoEsocialTest::Lote("L2", json::array({evento(b)})),
                    ComandoEsocialTest::Lote("L1", json::array({evento(a)}))}),
       "O lote L1 aparece duas vezes na lista de lotes gerados (posições 1 e 3); nada foi enviado."},
      {"an event in two batches",
       json::array({ComandoEsocialTest::Lote("L1", json::array({evento(a)})),
                    ComandoEsocialTest::Lote("L2", json::array({evento(b), evento(a)}))}),
       "O evento " + a + " está nos lotes L1 e L2; nada foi enviado."},
      {"an event twice in one batch",
       json::array({ComandoEsocialTest::Lote("L1", json::array({evento(a), evento(a)}))}),
       "O evento " + a + " está nos lotes L1 e L1; nada foi enviado."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto hr = Hr(c.lotes);
    Resultado r = Transmitir(*hr, Ambiente(work_.path() / "estado"));
    EXPECT_EQ(r.reply["message"], "ERROR_TRANS");
    EXPECT_EQ(r.reply["description"], c.description) << r.reply.dump();
    EXPECT_TRUE(PedidosEsocial("EnviarLoteEventos").empty());
    EXPECT_TRUE(PedidosHr(*hr, "ProcessarLoteEnviado").empty());
  }
}

TEST_F(TransmissaoUmaVezTest, AnAnswerWhoseFileCannotBeWrittenIsStillHandedBackAndNeverSentAgain) {
  // Folders under every answer file name of the next minutes: the answer's
  // file cannot be written when it arrives.
  const fs::path docs = work_.path() / "docs";
  const auto agora = std::chrono::system_clock::now();
  for (int s = 0; s < 180; ++s) {
    const std::time_t t = std::chrono::system_clock::to_time_t(agora + std::chrono::seconds(s));
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    fs::create_directories(docs / (std::string(stamp) + "-rec.xml"));
  }
  const std::vector<Lote> lotes = {{"L1", EventoId(kRaiz, 111)}};
  auto hr = HrDe(lotes);
  const fs::path estado = work_.path() / "estado";
  auto env = Ambiente(estado);
  env["ORVO_DOCS_DIR"] = docs.string();
  Resultado primeiro = Transmitir(*hr, env);
  EXPECT_EQ(primeiro.reply["message"], "ERROR_TRANS") << primeiro.reply.dump();
  EXPECT_NE(primeiro.reply["description"].get<std::string>().find("Erro ao salvar"), std::string::npos)
      << primeiro.reply.dump();
  ASSERT_EQ(SubmissoesDe(lotes[0]).protocolos.size(), 1u);
  EXPECT_EQ(Guardados(*hr, lotes[0]), SubmissoesDe(lotes[0]).protocolos);
  EXPECT_EQ(Entradas(estado), 0);

  Resultado segundo = Transmitir(*hr, env);
  EXPECT_EQ(SubmissoesDe(lotes[0]).recebidas, 1u);
  Conferir(*hr, lotes, segundo.reply, estado);
}

TEST_F(TransmissaoUmaVezTest, ADamagedEntryIsNamedAndPutAsideNotHandedBack) {
  const std::vector<Lote> lotes = {{"L1", EventoId(kRaiz, 121)}};
  auto hr =
      HrDe(lotes, {{"ProcessarLoteEnviado",
                    {{"status", 500}, {"json", {{"error", {{"code", "X"}, {"message", "fora"}}}}}, {"times", 1}}}});
  const fs::path estado = work_.path() / "estado";
  Transmitir(*hr, Ambiente(estado));
  ASSERT_EQ(Entradas(estado), 1);
  fs::path entrada;
  for (const auto& e : fs::recursive_directory_iterator(estado)) {
    if (e.path().extension() == ".json") entrada = e.path();
  }
  // The protocol altered on disk.
  std::string texto = LerArquivo(entrada);
  const std::string protocolo = SubmissoesDe(lotes[0]).protocolos.at(0);
  texto.replace(texto.find(protocolo), protocolo.size(), protocolo.substr(0, protocolo.size() - 1) + "9");
  testing::WriteFile(entrada, texto);

  Resultado segundo = Transmitir(*hr, Ambiente(estado));
  EXPECT_EQ(segundo.reply["message"], "ERROR_TRANS");
  const std::string d = segundo.reply["description"];
  EXPECT_NE(d.find(entrada.string() + ".danificado"), std::string::npos) << d;
  EXPECT_EQ(Guardados(*hr, lotes[0]).size(), 1u) << "the altered record reached the back-end";
  EXPECT_TRUE(fs::exists(entrada.string() + ".danificado"));
  EXPECT_EQ(SubmissoesDe(lotes[0]).recebidas, 1u);
}

TEST_F(TransmissaoUmaVezTest, TheBatchDocumentGoesBackInTheSameTextFormAsItsEvents) {
  const std::string a = EventoId(kRaiz, 141);
  auto hr = Hr(json::array({ComandoEsocialTest::Lote(
      "L1", json::array({Evento(a, "evtNaoPeriodico", EventoXml("evtAdmissao", a, "<nome>JOÃO ÇÃ</nome>"))}))}));
  Resultado r = Transmitir(*hr, Ambiente(work_.path() / "estado"));
  ASSERT_EQ(r.reply["message"], "SUCCESS_TRANS") << r.reply.dump();
  const json lote = PedidosHr(*hr, "ProcessarLoteEnviado").at(0);
  const std::string evento = lote["EventosPendentesXmlDTO"][0]["Xml"];
  const std::string documento = lote["Xml"];
  // Whatever form the record's events hold the name in, the batch document
  // holds it in the same one, and the event's signed text as it is.
  const std::size_t inicio = evento.find("<nome>"), fim = evento.find("</nome>");
  ASSERT_NE(fim, std::string::npos) << evento;
  const std::string nome = evento.substr(inicio, fim - inicio);
  EXPECT_GT(nome.size(), std::string("<nome>JOÃO ÇÃ").size()) << "the events' form takes more bytes per accent";
  EXPECT_NE(documento.find(nome + "</nome>"), std::string::npos) << documento;
  const std::string assinado = evento.substr(evento.find("<eSocial"));
  EXPECT_NE(documento.find(assinado), std::string::npos);
}

TEST_F(TransmissaoUmaVezTest, EveryFileAndFolderTheAgentMakesIsTheUsersAlone) {
  const std::vector<Lote> lotes = DoisLotes(13);
  auto hr =
      HrDe(lotes, {{"ProcessarLoteEnviado",
                    {{"status", 500}, {"json", {{"error", {{"code", "X"}, {"message", "fora"}}}}}, {"times", 1}}}});
  // Folders the agent makes itself, none of them there before.
  const fs::path docs = work_.path() / "feitos" / "docs", estado = work_.path() / "feitos" / "estado",
                 cache = work_.path() / "feitos" / "cache", logs = work_.path() / "feitos" / "logs";
  fs::create_directories(work_.path() / "feitos");
  auto env = Ambiente(estado);
  env["ORVO_DOCS_DIR"] = docs.string();
  env["XDG_CACHE_HOME"] = cache.string();
  env["ORVO_LOG_DIR"] = logs.string();
  const mode_t antes = ::umask(022);   // what a browser usually passes on
  Resultado r = Transmitir(*hr, env);  // leaves a journal entry: the first hand-back fails
  ::umask(antes);
  EXPECT_EQ(r.reply["message"], "ERROR_TRANS") << r.reply.dump();
  std::set<std::string> tipos;
  int vistos = 0;
  for (const fs::path& raiz : {docs, estado, cache, logs}) {
    ASSERT_TRUE(fs::exists(raiz)) << raiz;
    struct stat st {};
    ASSERT_EQ(::lstat(raiz.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << raiz;
    for (const auto& e : fs::recursive_directory_iterator(raiz)) {
      ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 077, 0u) << e.path() << " mode " << std::oct << (st.st_mode & 0777);
      ++vistos;
      tipos.insert(e.path().extension().string());
    }
  }
  // The batch documents and answers, the journal and its lock, the log.
  for (const char* tipo : {".xml", ".json", ".trava", ".log"}) EXPECT_TRUE(tipos.contains(tipo)) << tipo;
  EXPECT_GE(vistos, 8);
}

}  // namespace
}  // namespace orvo
