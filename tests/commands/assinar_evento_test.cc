// The sign command end to end: the built host started as the browser starts
// it, the HR back-end simulator over HTTPS, a test certificate in a PKCS#12
// folder chosen by serial, test schemas, and every signature handed back
// checked by xmlsec1.
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "esocial/esocial_fixture.h"
#include "hrapi/hr_simulator.h"
#include "platform/code_page.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EventoId;
using testing::EventoXml;

// Goes into every event Id, and is also the name of the folder under Docs where the first test
// looks for the event files.
const char kRaiz[] = "11222333";
const char kSenha[] = "senha-do-pfx";

// Each test gets its own work folder and certificate, while the test PKI is built once for the
// suite. A test describes its batches with Lote, runs the host through Rodar and judges the
// Resultado: the reply on stdout and the requests the simulator recorded.
class AssinarEventoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pki_ = new testing::TestPki(); }
  static void TearDownTestSuite() { delete pki_; }

  void SetUp() override {
    // Only these three event types have a schema here; the unknown-element case below relies on
    // evtDesconhecido not being among them.
    testing::CriarSchemasEventos(work_.path() / "dados" / "Schemas", {"evtInfoEmpregador", "evtAdmissao", "evtDeslig"});
    UsarCertificado(testing::CertRequest{});
    testing::WriteScript(work_.path() / "askpass.sh", std::string("echo '") + kSenha + "'\n");
    // A picker that exits with 1 stands for a user who closes the certificate dialog without
    // choosing.
    testing::WriteScript(work_.path() / "cancela.sh", "exit 1\n");
  }

  // Replaces the certificate in use. The folder is emptied first so that it holds one PKCS#12
  // file, and cert_ is updated so that Ambiente, which reads its serial, selects the new one. It
  // must therefore run before Rodar.
  void UsarCertificado(const testing::CertRequest& pedido) {
    fs::remove_all(work_.path() / "pfx");
    cert_ = std::make_unique<testing::TestCert>(pki_->Issue(pedido));
    testing::WriteFile(work_.path() / "pfx" / "empresa.pfx", pki_->Pkcs12(*cert_, kSenha));
  }

  // Lote builds a batch whose events get their XML from GerarXmlEventosLote.
  static json Lote(const std::string& id, const std::vector<std::pair<std::string, std::string>>& eventos) {
    json lista = json::array();
    for (const auto& [codigo, chave] : eventos) {
      // Each pair is the event's code and then its key: {a, "E1"} gives CodigoEvento a and Id
      // "E1". The key is what xml_gerado is indexed by, so both must use the same one.
      lista.push_back({{"Id", chave}, {"CodigoEvento", codigo}, {"Status", "PENDENTE"}});
    }
    return {{"Id", id}, {"Status", "PENDENTE"}, {"EventosPendentesXmlDTO", lista}};
  }

  // Ambiente is the host's environment: every store and folder in the work
  // folder, the certificate chosen by serial, its password from askpass.
  std::map<std::string, std::string> Ambiente(const testing::HrSimulator& hr) const {
    // The "none" values keep PKCS#11 modules and NSS databases of the machine running the test out
    // of the certificate search, and the settings path names a file this fixture does not create.
    return {{"ORVO_HR_URL", hr.url()},
            {"ORVO_CA_FILE", hr.ca_file()},
            {"ORVO_DATA_DIR", (work_.path() / "dados").string()},
            {"ORVO_DOCUMENTS_DIR", work_.str()},
            {"ORVO_SETTINGS", (work_.path() / "sem-configuracao.json").string()},
            {"ORVO_PKCS12_DIR", (work_.path() / "pfx").string()},
            {"ORVO_PKCS11_MODULES", "none"},
            {"ORVO_NSS_DB", "none"},
            {"ORVO_ASKPASS", (work_.path() / "askpass.sh").string()},
            {"ORVO_CERT_SERIAL", cert_->serial_text},
            {"XDG_CACHE_HOME", (work_.path() / "cache").string()}};
  }

  // reply is the first frame and stays a null JSON value when the host wrote none; frames counts
  // them all, so a test can tell one reply from several.
  struct Resultado {
    json reply;
    int frames = 0;
    std::vector<json> requests;
  };

  // Runs the host once with a single message against a fresh simulator. The simulator is set up
  // with the acme token in every case; `token` changes only what the message carries, which is how
  // a test sends an unreadable one. Entries in env override those of Ambiente.
  Resultado Rodar(const json& lotes, const json& xml_gerado, const std::map<std::string, std::string>& env = {},
                  const std::string& token = testing::TokenForSlug("acme")) {
    json fixture = {{"auth", {{"token", testing::TokenForSlug("acme")}, {"tenant_id", "acme"}}},
                    {"lotes", lotes},
                    {"xml_gerado", xml_gerado}};
    testing::HrSimulator hr(fixture);
    testing::RunOptions o;
    o.cwd = work_.str();
    o.env = Ambiente(hr);
    for (auto& [k, v] : env) o.env[k] = v;
    // An empty value means that the variable is absent. With {"ORVO_CERT_SERIAL", ""} the line
    // above first overwrites the serial from Ambiente, then this loop drops the entry. Taking the
    // iterator that erase returns keeps the loop valid.
    for (auto it = o.env.begin(); it != o.env.end();) it = it->second.empty() ? o.env.erase(it) : std::next(it);
    o.unset_env = {"ORVO_CERT_SERIAL", "ORVO_PICKER"};
    json msg = {{"command_id", "cmd-assinar"}, {"command_type", "assinar_eventos_1.5"}, {"token", token}};
    o.stdin_chunks = {testing::Frame(msg.dump())};
    o.timeout = std::chrono::seconds(60);
    testing::RunResult r = testing::Run(testing::HostBinary(), o);
    Resultado res;
    auto frames = testing::ParseFrames(r.out);
    res.frames = static_cast<int>(frames.size());
    if (!frames.empty()) res.reply = json::parse(frames[0]);
    res.requests = hr.Requests();
    // A command that fails still ends the host with exit code 0; the failure is told in the reply.
    // This is EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return res;
  }

  static std::vector<std::string> Operacoes(const Resultado& r) {
    std::vector<std::string> ops;
    // A request without a textual operation becomes "?", so it shows up as a difference in the
    // compared list instead of making get throw.
    for (const auto& q : r.requests)
      ops.push_back(q["operation"].is_string() ? q["operation"].get<std::string>() : "?");
    return ops;
  }

  // Devolvidos returns the batches handed back, from ProcessarLoteEnviado.
  static std::vector<json> Devolvidos(const Resultado& r) {
    std::vector<json> lotes;
    for (const auto& q : r.requests) {
      // The recorded body is JSON text held in a string, so it is parsed a second time to reach
      // the batch.
      if (q["operation"] == "ProcessarLoteEnviado") lotes.push_back(json::parse(q["body"].get<std::string>()));
    }
    return lotes;
  }

  static testing::TestPki* pki_;
  std::unique_ptr<testing::TestCert> cert_;
  testing::TempDir work_;
};

testing::TestPki* AssinarEventoTest::pki_ = nullptr;

// Two batches, with two events and one event, cover the whole successful path: the reply, the
// order of requests, the signatures, and the files left on disk.
TEST_F(AssinarEventoTest, EveryEventOfEveryBatchComesBackSigned) {
  const std::string a = EventoId(kRaiz, 1), b = EventoId(kRaiz, 2), c = EventoId(kRaiz, 3);
  json xml = {{"E1", EventoXml("evtAdmissao", a, "<nome>Jos\xC3\xA9 Concei\xC3\xA7\xC3\xA3o</nome>")},
              {"E2", EventoXml("evtInfoEmpregador", b)},
              {"E3", EventoXml("evtDeslig", c)}};
  Resultado r = Rodar(json::array({Lote("L1", {{a, "E1"}, {b, "E2"}}), Lote("L2", {{c, "E3"}})}), xml);

  EXPECT_EQ(r.frames, 1);
  EXPECT_EQ(r.reply["command_id"], "cmd-assinar");
  EXPECT_EQ(r.reply["success"], true);
  EXPECT_EQ(r.reply["message"], "SUCCESS_ASS_EVT");
  EXPECT_EQ(r.reply["description"], "Evento(s) assinado(s) com sucesso");
  // The order matters: the XML is generated before the batches are fetched, and each batch then
  // goes back in a request of its own.
  EXPECT_EQ(Operacoes(r), (std::vector<std::string>{"GerarXmlEventosLote", "GetLotesGerados", "ProcessarLoteEnviado",
                                                    "ProcessarLoteEnviado"}));
  auto lotes = Devolvidos(r);
  ASSERT_EQ(lotes.size(), 2u);
  EXPECT_EQ(lotes[0]["Id"], "L1");
  EXPECT_EQ(lotes[1]["Id"], "L2");
  int assinados = 0;
  for (const auto& lote : lotes) {
    for (const auto& evento : lote["EventosPendentesXmlDTO"]) {
      SCOPED_TRACE(evento["CodigoEvento"].get<std::string>());
      // The record holds the signed document's UTF-8 bytes one per character.
      const std::string documento = Utf8ToCp1252(evento["Xml"].get<std::string>());
      EXPECT_NE(documento.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"), std::string::npos);
      EXPECT_EQ(testing::VerificarComXmlsec(documento, pki_->ca().CertPem()), "");
      ++assinados;
    }
  }
  // The checks above sit inside loops that would pass without running on empty lists; the count
  // proves that all three events were seen.
  EXPECT_EQ(assinados, 3);
  // The accented name must survive signing byte for byte. The bytes C3 A9 of é travel as the two
  // characters Ã and ©, and the conversion turns them back into C3 A9.
  EXPECT_NE(Utf8ToCp1252(lotes[0]["EventosPendentesXmlDTO"][0]["Xml"].get<std::string>())
                .find("Jos\xC3\xA9 Concei\xC3\xA7\xC3\xA3o"),
            std::string::npos);
  const fs::path pasta = work_.path() / "dados" / "Docs" / kRaiz;
  // File names drop the first two characters of the event Id and add the event's S- code: S-2200
  // for evtAdmissao, S-2299 for evtDeslig.
  EXPECT_TRUE(fs::exists(pasta / (a.substr(2) + "-S-2200-0.xml")));
  EXPECT_TRUE(fs::exists(pasta / (c.substr(2) + "-S-2299-0.xml")));
}

// Each case stops the command before signing, so besides its message it must leave no batch handed
// back.
TEST_F(AssinarEventoTest, FailuresBeforeAnyBatchIsSigned) {
  const std::string a = EventoId(kRaiz, 10);
  const json um_lote = json::array({Lote("L1", {{a, "E1"}})});
  const json xml = {{"E1", EventoXml("evtAdmissao", a)}};
  struct Case {
    const char* name;
    json lotes;
    std::map<std::string, std::string> env;
    std::string token;
    bool expired;
    std::string message;
    std::string description_prefix;
  };
  const std::string picker = (work_.path() / "cancela.sh").string();
  // An empty token selects Rodar's default. The unreadable token is the one case whose message is
  // the general command error, with the command's id and type, instead of ERROR_ASS_EVT.
  const Case kCases[] = {
      {"picker cancelled",
       um_lote,
       {{"ORVO_CERT_SERIAL", ""}, {"ORVO_PICKER", picker}},
       "",
       false,
       "ERROR_ASS_EVT",
       "Certificado não informado"},
      {"expired certificate", um_lote, {}, "", true, "ERROR_ASS_EVT", "Certificado Vencido - Vencimento: "},
      {"no batch", json::array(), {}, "", false, "ERROR_ASS_EVT", "Nenhum lote gerado para assinar"},
      {"first batch without events",
       json::array({Lote("L9", {})}),
       {},
       "",
       false,
       "ERROR_ASS_EVT",
       "O primeiro lote (L9) não possui eventos para assinar"},
      {"unreadable token",
       um_lote,
       {},
       "sem-pontos",
       false,
       "Erro ao processar o comando. command_id: cmd-assinar, command_type: assinar_eventos_1.5",
       "Invalid token"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::CertRequest pedido;
    if (c.expired) {
      // Offsets in seconds from now: valid from ten days ago until one hour ago.
      pedido.not_before = -10L * 86400;
      pedido.not_after = -3600;
    }
    // Issued anew for every case, because the expired certificate would otherwise stay in the
    // folder and spoil the cases after it.
    UsarCertificado(pedido);
    Resultado r = c.token.empty() ? Rodar(c.lotes, xml, c.env) : Rodar(c.lotes, xml, c.env, c.token);
    EXPECT_EQ(r.frames, 1);
    EXPECT_EQ(r.reply["success"], false);
    EXPECT_EQ(r.reply["message"], c.message);
    const std::string description = r.reply["description"];
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(description.rfind(c.description_prefix, 0), 0u) << description;
    if (c.expired) {
      // dd/mm/yyyy hh:nn:ss after the prefix.
      EXPECT_EQ(description.size(), c.description_prefix.size() + 19) << description;
    }
    EXPECT_TRUE(Devolvidos(r).empty());
  }
}

TEST_F(AssinarEventoTest, EventsThatFailValidationAreListedAndTheBatchStillGoesBack) {
  const std::string ok = EventoId(kRaiz, 20), ruim = EventoId(kRaiz, 21);
  // Well-formed and of a known type, but its only child is an element the schema does not accept,
  // so it gets as far as validation and fails there.
  const std::string invalido =
      "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/evtDeslig/v_S_01_02_00\">"
      "<evtDeslig Id=\"" +
      ruim + "\"><semIdeEvento/></evtDeslig></eSocial>";
  Resultado r = Rodar(json::array({Lote("L1", {{ok, "E1"}, {ruim, "E2"}})}),
                      {{"E1", EventoXml("evtAdmissao", ok)}, {"E2", invalido}});
  EXPECT_EQ(r.reply["success"], false);
  EXPECT_EQ(r.reply["message"], "Erro ao carregar XML");
  const std::string description = r.reply["description"];
  EXPECT_EQ(description.rfind("Evento(s) não assinado(s):\r\n" + ruim +
                                  ": Falha na validação dos dados do evento: "
                                  "evtDeslig-v_S_01_02_00",
                              0),
            0u)
      << description;
  EXPECT_EQ(description.find(ok), std::string::npos);
  auto lotes = Devolvidos(r);
  ASSERT_EQ(lotes.size(), 1u);
  const auto& eventos = lotes[0]["EventosPendentesXmlDTO"];
  // The good event is signed although its neighbour in the same batch failed.
  EXPECT_EQ(testing::VerificarComXmlsec(Utf8ToCp1252(eventos[0]["Xml"].get<std::string>()), pki_->ca().CertPem()), "");
  EXPECT_EQ(eventos[1]["Xml"], invalido);  // keeps its unsigned text
}

TEST_F(AssinarEventoTest, EventsLeftUnsignedForAnyReasonAreNamedAndTheBatchStillGoesBack) {
  // Each of these comes back without a signature; none may pass as signed.
  const std::string ok = EventoId(kRaiz, 40);
  // Differs from the code 42 that the batch gives the event in the loop below, which is what the
  // last case needs.
  const std::string outro_id = EventoId(kRaiz, 49);
  struct Case {
    const char* name;
    std::string xml;
    std::string reason;
  };
  const std::string ns = "http://www.esocial.gov.br/schema/evt/";
  // The unknown element also carries a foreign Id, 41 against 42, yet the reason expected is the
  // unrecognised event: that check wins over the comparison of Ids.
  const Case kCases[] = {
      {"malformed XML", "<eSocial><evtAdmissao Id=", "evento não reconhecido"},
      {"empty text", "", "evento não reconhecido"},
      {"unknown element",
       "<eSocial xmlns=\"" + ns + "evtDesconhecido/v_S_01_02_00\"><evtDesconhecido Id=\"" + EventoId(kRaiz, 41) +
           "\"/></eSocial>",
       "evento não reconhecido"},
      {"document without an event", "<eSocial xmlns=\"" + ns + "evtAdmissao/v_S_01_02_00\"/>",
       "evento não reconhecido"},
      {"Id other than CodigoEvento", EventoXml("evtAdmissao", outro_id), "o Id do evento no XML (" + outro_id + ")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string ruim = EventoId(kRaiz, 42);
    Resultado r = Rodar(json::array({Lote("L1", {{ok, "E1"}, {ruim, "E2"}})}),
                        {{"E1", EventoXml("evtAdmissao", ok)}, {"E2", c.xml}});
    EXPECT_EQ(r.reply["success"], false);
    EXPECT_EQ(r.reply["message"], "Erro ao carregar XML");
    const std::string description = r.reply["description"];
    EXPECT_EQ(description.rfind("Evento(s) não assinado(s):\r\n" + ruim + ": " + c.reason, 0), 0u) << description;
    EXPECT_EQ(description.find(ok), std::string::npos) << description;
    auto lotes = Devolvidos(r);
    ASSERT_EQ(lotes.size(), 1u);
    EXPECT_EQ(lotes[0]["EventosPendentesXmlDTO"][1]["Xml"], c.xml);  // handed back as it came
  }
}

// The first run produces a signed document and the second receives it as its input. Exact equality
// at the end shows that it was neither signed again nor rewritten.
TEST_F(AssinarEventoTest, AnEventThatArrivesSignedIsNotAFailure) {
  const std::string a = EventoId(kRaiz, 43);
  Resultado primeiro = Rodar(json::array({Lote("L1", {{a, "E1"}})}), {{"E1", EventoXml("evtAdmissao", a)}});
  ASSERT_EQ(primeiro.reply["message"], "SUCCESS_ASS_EVT");
  const std::string assinado = Devolvidos(primeiro)[0]["EventosPendentesXmlDTO"][0]["Xml"];
  Resultado segundo = Rodar(json::array({Lote("L1", {{a, "E1"}})}), {{"E1", assinado}});
  EXPECT_EQ(segundo.reply["message"], "SUCCESS_ASS_EVT") << segundo.reply.dump();
  EXPECT_EQ(Devolvidos(segundo)[0]["EventosPendentesXmlDTO"][0]["Xml"], assinado);
}

// Built by hand because Rodar sends one message and takes no faults. The first request to the HR
// back-end is held for 1.5 s and the second message follows 300 ms after the first, so it arrives
// while the first command is still waiting.
TEST_F(AssinarEventoTest, SecondMessageIsRefusedWhileTheCommandFinishesItsWork) {
  const std::string a = EventoId(kRaiz, 30);
  json fixture = {{"auth", {{"token", testing::TokenForSlug("acme")}, {"tenant_id", "acme"}}},
                  {"lotes", json::array({Lote("L1", {{a, "E1"}})})},
                  {"xml_gerado", {{"E1", EventoXml("evtAdmissao", a)}}},
                  {"faults", {{"GerarXmlEventosLote", {{"delay", 1.5}, {"times", 1}}}}}};
  testing::HrSimulator hr(fixture);
  testing::RunOptions o;
  o.cwd = work_.str();
  o.env = Ambiente(hr);
  json primeiro = {
      {"command_id", "um"}, {"command_type", "assinar_eventos_1.5"}, {"token", testing::TokenForSlug("acme")}};
  json segundo = {{"command_id", "dois"}, {"command_type", "assinar_eventos_1.5"}, {"token", "x"}};
  o.stdin_chunks = {testing::Frame(primeiro.dump()), testing::Frame(segundo.dump())};
  o.pause_between_chunks = std::chrono::milliseconds(300);
  testing::RunResult r = testing::Run(testing::HostBinary(), o);
  auto frames = testing::ParseFrames(r.out);
  // The refusal is the only frame: the first command does its work but writes no reply of its own.
  ASSERT_EQ(frames.size(), 1u) << r.out;
  json reply = json::parse(frames[0]);
  EXPECT_EQ(reply["command_id"], "dois");
  EXPECT_EQ(reply["message"], "Mensagem inválida");
  // The second token is as unreadable as "sem-pontos" above, yet the answer is about the running
  // command and not about the token.
  EXPECT_EQ(reply["description"], "Já existe um comando em execução");
  // The first command was not cut short: its batch reached the HR back-end.
  int devolvidos = 0;
  for (const auto& q : hr.Requests()) devolvidos += q["operation"] == "ProcessarLoteEnviado";
  EXPECT_EQ(devolvidos, 1);
}

}  // namespace
}  // namespace orvo
