// The HR back-end client against the local simulator over HTTPS: the exact
// requests of every operation, the status table, the error texts, the trust
// it verifies the server with and the transport limits.
#include "hrapi/xdata_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "hrapi/esocial_lote_service.h"
#include "hrapi/hr_settings.h"
#include "hrapi/hr_simulator.h"
#include "hrapi/sample_lote.h"
#include "hrapi/sf_arquivo_service.h"
#include "hrapi/xdata_error.h"
#include "platform/settings.h"
#include "support/environment.h"
#include "support/https_fault_peer.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace orvo {
namespace {

using testing::Header;
using testing::HrSimulator;

// The body of a batch with only its Id set, numbered n.
std::string EmptyLote(const std::string& id, int n) {
  // Members left unset are still written, as null, [] or "" by their kind. n is the "$id" of the
  // batch within one body, counted from 1. id goes in unescaped, so it must not hold quotes or
  // backslashes.
  return R"({"$id":)" + std::to_string(n) + R"(,"@xdata.type":"Esocial.Entidades.DTO.TEsocialLoteXmlDTO","Id":")" + id +
         R"(","EventosPendentesXmlDTO":[],"NumeroProtocolo":"","Status":"PENDENTE","CodigoResposta":null,)"
         R"("Descricao":null,"TempoEstimadoConclusao":null,"Ocorrencias":[],"Consulting":false,"Xml":"",)"
         R"("XmlRetornoConsulta":null,"EmpresaRhId":"","EmpregadorCTIId":""})";
}

// Gives each test its own simulator, seeded with one stored batch and two files, plus clients that
// log in with the token it accepts. gtest builds a new fixture per test, so request counts start
// at zero and faults set in one test do not reach the next. What a client sent is checked on the
// other side with sim_.Requests().
class XDataClientTest : public ::testing::Test {
 protected:
  XDataClientTest()
      : sim_({{"auth", {{"token", token_}, {"tenant_id", "acme"}}},
              {"lotes", {{{"Id", "L9"}, {"NumeroProtocolo", "P-1"}, {"Status", "COM_XML"}}}},
              {"arquivos", {{"c1", {{"text", "conteúdo"}}}, {"grande", {{"text", std::string(5000, 'g')}}}}}}) {}

  // options comes by value, so changing ca_file here leaves the caller's copy alone. With
  // trust_simulator the simulator's certificate replaces any ca_file given; tests that bring their
  // own trust must pass false.
  std::unique_ptr<XDataClient> NewClient(HttpOptions options = {}, bool trust_simulator = true) {
    if (trust_simulator) options.ca_file = sim_.ca_file();
    auto client = std::make_unique<XDataClient>(options);
    client->SetBaseUrl(sim_.url());
    client->SetCredentials(token_, "acme");
    return client;
  }

  // Runs call and returns the text of the error it raised ("" if none).
  std::string ErrorOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      // Checked for each error that passes through here, those from other servers included, as the
      // client carries token_ whatever base address it is given.
      EXPECT_EQ(std::string(e.what()).find(token_), std::string::npos) << "token leaked into an error text";
      return e.what();
    }
    return "";
  }

  // Declared before sim_, whose initializer reads it: members are initialized in declaration
  // order, so swapping the two would seed the simulator with a string not yet built.
  const std::string token_ = testing::TokenForSlug("acme");
  HrSimulator sim_;
};

TEST_F(XDataClientTest, EveryOperationSendsItsExactRequest) {
  auto client = NewClient();
  EsocialLoteService lotes(*client);
  SfArquivoService arquivos(*client);
  EsocialLoteXmlDTO l1;
  l1.id = "L1";
  EsocialLoteXmlDTO l2;
  l2.id = "L2";

  struct Case {
    const char* operation;
    std::function<void()> call;
    // nullopt means the request has neither a body nor a content-type.
    std::optional<std::string> body;
  };
  const Case kCases[] = {
      {"GerarXmlEventosLote", [&] { lotes.GerarXmlEventosLote(); }, std::nullopt},
      {"GetLotesGerados", [&] { EXPECT_TRUE(lotes.GetLotesGerados().has_value()); }, std::nullopt},
      {"GetLotePorProtocolo", [&] { EXPECT_EQ(lotes.GetLotePorProtocolo("P-1")->id, "L9"); },
       R"({"IdProtocolo":"P-1"})"},
      {"ProcessarLoteEnviado", [&] { lotes.ProcessarLoteEnviado(l1); }, EmptyLote("L1", 1)},
      {"AtualizarLote", [&] { lotes.AtualizarLote(l1, true, 0); },
       R"({"EsocialLoteXmlDTO":)" + EmptyLote("L1", 1) + R"(,"Consulta":true,"Control":0})"},
      {"AtualizarLotes",
       [&] {
         // Both batches share one body, so the numbering runs on: L1 gets "$id" 1 and L2 gets 2.
         // The object around them takes no number.
         lotes.AtualizarLotes({&l1, &l2}, false);
       },
       R"({"Lotes":[)" + EmptyLote("L1", 1) + "," + EmptyLote("L2", 2) + R"(],"Consulta":false})"},
      {"DownloadFileSagres", [&] { EXPECT_EQ(arquivos.DownloadFileSagres("c1"), "conteúdo"); },
       R"({"ArquivoId":"c1"})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.operation);
    const std::size_t before = sim_.Requests().size();
    EXPECT_EQ(ErrorOf(c.call), "");
    const auto requests = sim_.Requests();
    // Comparing with the count taken before the call shows that one call makes exactly one
    // request. It is an ASSERT because back() below would otherwise look at a request of an
    // earlier case.
    ASSERT_EQ(requests.size(), before + 1);
    const auto& r = requests.back();
    // The path is base, service, operation and a closing slash, as in
    // /empresa/SfArquivoService/DownloadFileSagres/; of the operations listed, only this one
    // belongs to that service.
    const std::string contract =
        std::string(c.operation) == "DownloadFileSagres" ? "SfArquivoService" : "EsocialLoteService";
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["path"], "/empresa/" + contract + "/" + c.operation + "/");
    EXPECT_EQ(Header(r, "XData-ExpandLevel"), "3");
    EXPECT_EQ(Header(r, "Authorization"), "Bearer " + token_);
    EXPECT_EQ(Header(r, "tenant_id"), "acme");
    EXPECT_EQ(Header(r, "content-type"), c.body ? "application/json" : "<missing>");
    EXPECT_EQ(Header(r, "Expect"), "<missing>");
    EXPECT_EQ(r["body"], c.body.value_or(""));
  }
}

TEST_F(XDataClientTest, NumberedBatchTravelsToTheBackEndAndBack) {
  auto client = NewClient();
  EsocialLoteService lotes(*client);
  testing::SampleLote sample = testing::MakeSampleLote();
  lotes.ProcessarLoteEnviado(*sample.lote);
  EXPECT_EQ(sim_.Requests().back()["body"], testing::Golden("lote_dois_eventos.json"));

  EsocialLoteXmlDTO* stored = lotes.GetLotePorProtocolo(sample.lote->numero_protocolo);
  ASSERT_NE(stored, nullptr);
  // A different object proves that the record was read from the answer. Writing it again must give
  // the same bytes, so nothing was lost or reordered on the way.
  EXPECT_NE(stored, sample.lote);
  EXPECT_EQ(WriteXDataBody(*stored), testing::Golden("lote_dois_eventos.json"));
}

TEST_F(XDataClientTest, OneClientKeepsOneConnection) {
  auto client = NewClient();
  client->SetBaseUrl(sim_.url() + "/");  // a trailing "/" does not double
  EsocialLoteService lotes(*client);
  lotes.GerarXmlEventosLote();
  lotes.GetLotesGerados();
  // The connection belongs to the client, not to the service object: a new service on the same
  // client still uses it, while a second client opens its own.
  SfArquivoService(*client).DownloadFileSagres("c1");
  auto other = NewClient();
  EsocialLoteService(*other).GerarXmlEventosLote();

  const auto requests = sim_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["path"], "/empresa/EsocialLoteService/GerarXmlEventosLote/");
  EXPECT_EQ(requests[1]["connection"], requests[0]["connection"]);
  EXPECT_EQ(requests[2]["connection"], requests[0]["connection"]);
  EXPECT_NE(requests[3]["connection"], requests[0]["connection"]);
}

TEST_F(XDataClientTest, StatusTablePerResultKind) {
  auto client = NewClient();
  EsocialLoteService lotes(*client);
  SfArquivoService arquivos(*client);
  const std::string lote = R"({"$id":1,"@xdata.type":"Esocial.Entidades.DTO.TEsocialLoteXmlDTO","Id":"X"})";

  // outcome turns the result of each operation into a short text, so four return types fit one
  // table: nothing, a pointer that may be null, an optional list and a string of bytes.
  struct Kind {
    const char* operation;
    std::string body_200;
    std::function<std::string()> outcome;
  };
  // GerarXmlEventosLote returns nothing and ignores its body, so text that is not JSON still gives
  // "ok". The download hands its bytes on unparsed although the answer is labelled
  // application/json.
  const Kind kinds[] = {
      {"GerarXmlEventosLote", "ignorado",
       [&] {
         lotes.GerarXmlEventosLote();
         return std::string("ok");
       }},
      {"GetLotePorProtocolo", lote,
       [&] {
         EsocialLoteXmlDTO* found = lotes.GetLotePorProtocolo("P");
         return found ? "object " + found->id : std::string("no object");
       }},
      {"GetLotesGerados", R"({"value":[)" + lote + R"(],"@xdata.count":1})",
       [&] {
         auto list = lotes.GetLotesGerados();
         return list ? "list of " + std::to_string(list->size()) : std::string("no list");
       }},
      {"DownloadFileSagres", "PK\x03\x04", [&] { return "stream [" + arquivos.DownloadFileSagres("c1") + "]"; }},
  };
  struct Cell {
    int status;
    const char* expected[4];  // per kind, in the order above
  };
  // 204 means success without a result, and 404 means "not found" just for the single object; for
  // a list, a file or a call without result 404 is a failure. The lack of a batch is thus a null
  // pointer, not an exception.
  const Cell kCells[] = {
      {200, {"ok", "object X", "list of 1", "stream [PK\x03\x04]"}},
      {201, {"ok", "object X", "list of 1", "stream [PK\x03\x04]"}},
      {204, {"ok", "no object", "no list", "stream []"}},
      {404, {"fail 404", "no object", "fail 404", "fail 404"}},
      {409, {"fail 409", "fail 409", "fail 409", "fail 409"}},
      {500, {"fail 500", "fail 500", "fail 500", "fail 500"}},
  };
  for (const Cell& cell : kCells) {
    for (int k = 0; k < 4; ++k) {
      const Kind& kind = kinds[k];
      SCOPED_TRACE(std::string(kind.operation) + " " + std::to_string(cell.status));
      // The other statuses are given an error object. The 204 row is too, and must still end as an
      // empty result, not a failure.
      const bool with_body = cell.status == 200 || cell.status == 201;
      sim_.SetFaults({{kind.operation,
                       {{"status", cell.status},
                        {"content_type", "application/json"},
                        {"body", with_body ? kind.body_200 : R"({"error":{"code":"C","message":"M"}})"}}}});
      std::string outcome;
      try {
        outcome = kind.outcome();
      } catch (const XDataRequestError& e) {
        // Any other exception is outside the table and, left uncaught, fails the test.
        outcome = "fail " + std::to_string(e.status_code());
      }
      EXPECT_EQ(outcome, cell.expected[k]);
    }
  }
  sim_.SetFaults(
      {{"GetLotesGerados", {{"status", 200}, {"content_type", "application/json"}, {"body", R"({"value":[]})"}}}});
  auto empty = lotes.GetLotesGerados();
  // An empty list is a value, unlike the "no list" of a 204: callers must test has_value() before
  // they look at the size.
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST_F(XDataClientTest, FailureTextCarriesStatusCodeAndMessage) {
  auto client = NewClient();
  EsocialLoteService lotes(*client);
  const std::string uri = sim_.url() + "/EsocialLoteService/GetLotesGerados/";
  // The inner "errors" list does not show in the text; it is read through errors() at the end of
  // this test.
  const std::string error_body = R"({"error":{"code":"E42","message":"Falhou no servidor",)"
                                 R"("errors":[{"code":"A","message":"um"},{"code":"B","message":"dois"}]}})";
  struct Case {
    const char* name;
    int status;
    const char* content_type;
    std::string body;
    const char* reason;
    std::string expected;
  };
  // The code and message of the body are used when the content type is application/json, whatever
  // its letter case, and the body holds an "error" object. Otherwise the text ends in the reason
  // phrase of the status line: the same error_body gives "Falhou no servidor", or "Internal Server
  // Error" once "; charset=utf-8" is added to the type.
  const Case kCases[] = {
      {"json error object", 500, "application/json", error_body, nullptr,
       "XData server request error.\r\nUri: " + uri + "\r\nStatus code: 500\r\nError Code: E42\r\nFalhou no servidor"},
      {"content type in other case", 500, "Application/JSON", error_body, nullptr,
       "XData server request error.\r\nUri: " + uri + "\r\nStatus code: 500\r\nError Code: E42\r\nFalhou no servidor"},
      {"charset parameter: reason phrase", 500, "application/json; charset=utf-8", error_body, nullptr,
       "XData server request error.\r\nUri: " + uri + "\r\nStatus code: 500\r\nInternal Server Error"},
      {"text body: reason phrase", 503, "text/plain", "fora do ar", "Em Manutencao",
       "XData server request error.\r\nUri: " + uri + "\r\nStatus code: 503\r\nEm Manutencao"},
      {"404 on a list", 404, "application/json", R"({"error":{"code":"NotFound","message":"Nada"}})", nullptr,
       "XData server request error.\r\nUri: " + uri + "\r\nStatus code: 404\r\nError Code: NotFound\r\nNada"},
      {"json without error object: reason phrase", 400, "application/json", R"({"x":1})", nullptr,
       "XData server request error.\r\nUri: " + uri + "\r\nStatus code: 400\r\nBad Request"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    nlohmann::json fault = {{"status", c.status}, {"content_type", c.content_type}, {"body", c.body}};
    if (c.reason != nullptr) fault["reason"] = c.reason;
    sim_.SetFaults({{"GetLotesGerados", fault}});
    EXPECT_EQ(ErrorOf([&] { lotes.GetLotesGerados(); }), c.expected);
  }

  sim_.SetFaults({{"GetLotesGerados", {{"status", 500}, {"content_type", "application/json"}, {"body", error_body}}}});
  try {
    lotes.GetLotesGerados();
    ADD_FAILURE() << "no error";
  } catch (const XDataRequestError& e) {
    EXPECT_EQ(e.error_code(), "E42");
    ASSERT_EQ(e.errors().size(), 2u);
    EXPECT_EQ(e.errors()[1].code, "B");
    EXPECT_EQ(e.errors()[1].message, "dois");
  }
}

// A 200 that does not map onto the records fails as a whole, and the caller gets no part of the
// list.
TEST_F(XDataClientTest, ResponseThatDoesNotFitFailsTheCall) {
  auto client = NewClient();
  EsocialLoteService lotes(*client);
  struct Case {
    const char* name;
    const char* body;
    const char* expected;
  };
  // The first record names no "@xdata.type", yet the message does: the type comes from what the
  // operation returns. A time with a zone suffix is refused, not converted to local time.
  const Case kCases[] = {
      {"unknown member", R"({"value":[{"$id":1,"Id":"1","CampoNovo":true}]})",
       R"(Property "CampoNovo" does not refer to a known property in type "Esocial.Entidades.DTO.TEsocialLoteXmlDTO")"},
      {"date-time in UTC", R"({"value":[{"Id":"1","TempoEstimadoConclusao":"2024-05-01T10:20:30Z"}]})",
       R"(Date-time "2024-05-01T10:20:30Z" for "TempoEstimadoConclusao" carries a time zone; only local date-times are accepted)"},
      {"no value member", R"({"items":[]})", R"(The server response holds no "value" list)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sim_.SetFaults({{"GetLotesGerados", {{"status", 200}, {"content_type", "application/json"}, {"body", c.body}}}});
    EXPECT_EQ(ErrorOf([&] { lotes.GetLotesGerados(); }), c.expected);
  }
  // The same date-time without the Z reads as local time.
  sim_.SetFaults({{"GetLotesGerados",
                   {{"status", 200},
                    {"content_type", "application/json"},
                    {"body", R"({"value":[{"Id":"1","TempoEstimadoConclusao":"2024-05-01T10:20:30"}]})"}}}});
  auto list = lotes.GetLotesGerados();
  ASSERT_TRUE(list.has_value());
  // In this format nn stands for minutes, as mm is the month.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", list->at(0)->tempo_estimado_conclusao.Value()),
            "2024-05-01 10:20:30");
}

TEST_F(XDataClientTest, ReturnedRecordsLiveAsLongAsTheClient) {
  auto client = NewClient();
  EsocialLoteService lotes(*client);
  auto first = lotes.GetLotesGerados();
  auto second = lotes.GetLotesGerados();
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_NE(first->at(0), second->at(0));
  EXPECT_EQ(first->at(0)->id, "L9");  // still valid after the second call
  // The client holds both, 1 + 1 = 2. Records add up over calls, and their pointers must not be
  // used once the client is gone.
  EXPECT_EQ(client->objects().size(), 2u);
}

// The blocks share one simulator, so the expected request counts build up: 0 after the two trust
// failures, 1 after the dropped connection, 2 after the stall.
TEST_F(XDataClientTest, TransportFailuresAreHttpErrorsWithoutRetry) {
  const std::string uri = sim_.url() + "/EsocialLoteService/GerarXmlEventosLote/";
  {
    SCOPED_TRACE("certificate not trusted");
    auto client = NewClient({}, /*trust_simulator=*/false);
    const std::string error = ErrorOf([&] { EsocialLoteService(*client).GerarXmlEventosLote(); });
    EXPECT_EQ(error.rfind("Erro de comunicação com " + uri + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
  }
  {
    SCOPED_TRACE("trust bundle unreadable");
    HttpOptions options;
    options.ca_file = sim_.dir().str() + "/nao-existe.pem";
    auto client = NewClient(options, false);
    EXPECT_EQ(
        ErrorOf([&] { EsocialLoteService(*client).GerarXmlEventosLote(); }),
        "Erro de comunicação com " + uri + ": Não foi possível ler os certificados confiáveis de " + options.ca_file);
  }
  // Trust is settled in the TLS handshake, before a request is written, so the simulator has
  // recorded nothing.
  EXPECT_TRUE(sim_.Requests().empty());
  {
    SCOPED_TRACE("connection dropped");
    sim_.SetFaults({{"GerarXmlEventosLote", {{"drop", true}}}});
    auto client = NewClient();
    const std::string error = ErrorOf([&] { EsocialLoteService(*client).GerarXmlEventosLote(); });
    EXPECT_EQ(error.rfind("Erro de comunicação com " + uri + ": ", 0), 0u) << error;
    EXPECT_EQ(sim_.Requests().size(), 1u);  // not retried
  }
  {
    SCOPED_TRACE("server stalls");
    // The answer would come after 30 s and the client gives up after 1 s without data. The 20 s
    // bound below leaves room for a slow machine and still rules out that the answer was awaited.
    sim_.SetFaults({{"GerarXmlEventosLote", {{"delay", 30}}}});
    HttpOptions options;
    options.stall_timeout = std::chrono::seconds(1);
    auto client = NewClient(options);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { EsocialLoteService(*client).GerarXmlEventosLote(); }),
              "Erro de comunicação com " + uri + ": nenhum dado trocado com o servidor em 1 s");
    // Gave up on its own instead of waiting for the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(sim_.Requests().size(), 2u);
  }
  {
    SCOPED_TRACE("nothing listening");
    // Port 0 makes the system choose a free port, getsockname reads which, and close gives it up
    // again: the address is then well formed but nothing accepts connections on it.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd);
    auto client = NewClient();
    const std::string closed = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/empresa";
    client->SetBaseUrl(closed);
    const std::string error = ErrorOf([&] { EsocialLoteService(*client).GerarXmlEventosLote(); });
    EXPECT_EQ(error.rfind("Erro de comunicação com " + closed + "/EsocialLoteService/GerarXmlEventosLote/: ", 0), 0u)
        << error;
  }
}

// With SSL_CERT_DIR naming a hashed trust folder, the client trusts what the
// folder holds without an extra bundle and refuses a server the folder does
// not cover; an extra bundle is added on top of the folder, not in its place.
TEST_F(XDataClientTest, SystemTrustFolderWithTheExtraBundleOnTop) {
  const std::string simulador = testing::ReadFile(sim_.ca_file());
  const std::string outra_ac = testing::TestPki().ca().CertPem();
  testing::TempDir pastas;
  const std::string outra_ac_file = pastas.Write("outra-ac.pem", outra_ac).string();
  testing::MakeHashedTrustFolder(pastas.path() / "com-o-servidor", {simulador});
  testing::MakeHashedTrustFolder(pastas.path() / "sem-o-servidor", {outra_ac});
  struct Case {
    const char* name;
    const char* folder;
    std::string ca_file;
    bool trusted;
  };
  const Case kCases[] = {
      {"server in the folder", "com-o-servidor", "", true},
      {"server outside the folder", "sem-o-servidor", "", false},
      {"server outside the folder, in the extra bundle", "sem-o-servidor", sim_.ca_file(), true},
      {"server in the folder, another authority in the extra bundle", "com-o-servidor", outra_ac_file, true},
  };
  const std::string uri = sim_.url() + "/EsocialLoteService/GerarXmlEventosLote/";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // env is declared before the client and so outlives it: the variable holds during both
    // construction and call, whichever of them reads it.
    testing::ScopedEnv env({{"SSL_CERT_DIR", (pastas.path() / c.folder).string()}});
    HttpOptions options;
    options.ca_file = c.ca_file;
    auto client = NewClient(options, /*trust_simulator=*/false);
    const std::string error = ErrorOf([&] { EsocialLoteService(*client).GerarXmlEventosLote(); });
    if (c.trusted) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error.rfind("Erro de comunicação com " + uri + ": ", 0), 0u) << error;
      EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    }
  }
  EXPECT_EQ(sim_.Requests().size(), 3u);
}

TEST_F(XDataClientTest, AnswersOverTheLimitFailAndDownloadsAreNotHeld) {
  HttpOptions options;
  options.max_answer_bytes = 1000;
  auto client = NewClient(options);
  EsocialLoteService lotes(*client);
  SfArquivoService arquivos(*client);
  const std::string lotes_uri = sim_.url() + "/EsocialLoteService/GetLotesGerados/";
  const std::string arquivo_uri = sim_.url() + "/SfArquivoService/DownloadFileSagres/";
  auto over = [](const std::string& uri) {
    return "A resposta de " + uri + " passa do limite de 1000 bytes (configuração ORVO_HR_MAX_ANSWER_BYTES)";
  };
  std::string at_limit = R"({"value":[]})";
  // Spaces after a JSON value are allowed, so the 12-byte answer can be padded to 1000 bytes and
  // still parse. The limit is inclusive: 1000 bytes pass, 1001 fail.
  at_limit.resize(1000, ' ');
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;
  };
  // The limit holds for error answers too: the text for the 500 then names the size limit, not the
  // status or the server's message.
  const Case kCases[] = {
      {"list over the limit", 200, at_limit + " ", over(lotes_uri)},
      {"list at the limit", 200, at_limit, ""},
      {"error answer over the limit", 500, R"({"error":{"code":"C","message":")" + std::string(1000, 'm') + R"("}})",
       over(lotes_uri)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    sim_.SetFaults(
        {{"GetLotesGerados", {{"status", c.status}, {"content_type", "application/json"}, {"body", c.body}}}});
    EXPECT_EQ(ErrorOf([&] { lotes.GetLotesGerados(); }), c.error);
  }
  sim_.SetFaults(nlohmann::json::object());

  // A file in memory is an answer like any other; handed to a sink it is not held.
  EXPECT_EQ(ErrorOf([&] { arquivos.DownloadFileSagres("grande"); }), over(arquivo_uri));
  std::string received;
  std::size_t pieces = 0;
  // The sink overload is not bound by the limit: 5000 bytes pass where the call above failed at
  // 1000.
  EXPECT_EQ(ErrorOf([&] {
              arquivos.DownloadFileSagres("grande", [&](std::string_view bytes) {
                received += bytes;
                ++pieces;
              });
            }),
            "");
  EXPECT_EQ(received, std::string(5000, 'g'));
  EXPECT_GE(pieces, 1u);
  // A failure status keeps its text and gives the sink nothing.
  received.clear();
  // The status is known before the body, so the 404 body goes into the error text and not into the
  // sink, where it would pass for file content.
  EXPECT_EQ(ErrorOf([&] { arquivos.DownloadFileSagres("nao-existe", [&](std::string_view b) { received += b; }); }),
            "XData server request error.\r\nUri: " + arquivo_uri +
                "\r\nStatus code: 404\r\nError Code: NotFound\r\nArquivo nao-existe não encontrado");
  EXPECT_EQ(received, "");
  // What the sink raises ends the call and reaches the caller.
  EXPECT_EQ(ErrorOf([&] {
              // The sink's exception arrives with its own text, without the "Erro de comunicação"
              // prefix of a transport failure.
              arquivos.DownloadFileSagres("grande", [](std::string_view) { throw std::runtime_error("disco cheio"); });
            }),
            "disco cheio");
  // The client still works after a call it cut short.
  EXPECT_EQ(arquivos.DownloadFileSagres("c1"), "conteúdo");
}

TEST_F(XDataClientTest, AnswerWithoutLengthIsCutAtTheLimit) {
  // A back-end streaming an endless body: the client must hang up once the
  // limit is passed, not after the server is done.
  const testing::HttpsFaultPeer peer(nlohmann::json::array({{{"endless", true}}}));
  HttpOptions options;
  options.max_answer_bytes = 100000;
  options.ca_file = peer.ca_file();
  options.call_timeout = std::chrono::seconds(60);  // a client that never hangs up fails, not hangs
  auto client = NewClient(options, false);
  const std::string base = peer.url("/empresa");
  client->SetBaseUrl(base);
  EXPECT_EQ(ErrorOf([&] { EsocialLoteService(*client).GetLotesGerados(); }),
            "A resposta de " + base +
                "/EsocialLoteService/GetLotesGerados/ passa do limite de 100000 bytes (configuração "
                "ORVO_HR_MAX_ANSWER_BYTES)");
  // The peer notes what it sent once the client has gone.
  long long sent = -1;
  // Sent is negative until the peer has noted its total, so this polls for up to 100 * 100 ms = 10
  // s.
  for (int i = 0; i < 100 && sent < 0; ++i) {
    sent = peer.Sent(1);
    if (sent < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(sent, 0);
  // The bound is far above the 100000 bytes of the limit because data already in socket buffers
  // can count as sent.
  EXPECT_LT(sent, 64LL * 1024 * 1024) << "bytes sent before the client hung up";
}

// A back-end that breaks the call after the request went out: a kept
// connection that reads the request and closes (not sent again: the peer
// reads it once), and an answer trickled a byte every half second, which
// never stalls and is stopped by the call's own limit.
TEST_F(XDataClientTest, CallsBrokenAfterTheRequestFailOnceAndInTime) {
  struct Case {
    const char* name;
    nlohmann::json second;
    std::string detail;
  };
  // The gap of 0.5 s between bytes stays under the 3 s stall limit, so it is the 2 s limit on the
  // call that ends the second case.
  const Case kCases[] = {
      {"kept connection closed after the request", "close", "Server returned nothing (no headers, no data)"},
      {"a byte every 0.5 s",
       {{"trickle", 100}},
       "a chamada passou do limite de 2 s (configuração ORVO_HTTP_CALL_TIMEOUT)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The list is served in order: the first request is answered normally and the second gets the
    // fault.
    testing::HttpsFaultPeer peer(nlohmann::json::array({"answer", c.second}), 0.5);
    HttpOptions options;
    options.ca_file = peer.ca_file();
    options.stall_timeout = std::chrono::seconds(3);
    options.call_timeout = std::chrono::seconds(2);
    auto client = NewClient(options, /*trust_simulator=*/false);
    const std::string base = peer.url("/empresa");
    client->SetBaseUrl(base);
    EsocialLoteService lotes(*client);
    // This call opens the connection the next one reuses; without it the first case would not test
    // a kept connection.
    EXPECT_EQ(ErrorOf([&] { lotes.GerarXmlEventosLote(); }), "");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { lotes.GerarXmlEventosLote(); }),
              "Erro de comunicação com " + base + "/EsocialLoteService/GerarXmlEventosLote/: " + c.detail);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    // One request per call; a third would mean that the failed one was sent again, and the
    // back-end could then run it twice.
    EXPECT_EQ(peer.Requests().size(), 2u) << peer.Requests().dump();
  }
}

TEST(XDataClientSettingsTest, TimeLimitsComeFromTheSettings) {
  {
    // nullopt unsets the variables, so the defaults show even if the environment of the test run
    // defines them.
    testing::ScopedEnv env({{settings::kHttpConnectTimeout, std::nullopt},
                            {settings::kHttpStallTimeout, std::nullopt},
                            {settings::kHttpCallTimeout, std::nullopt}});
    const HttpOptions options = HttpOptionsFromSettings();
    EXPECT_EQ(options.connect_timeout, std::chrono::seconds(30));
    EXPECT_EQ(options.stall_timeout, std::chrono::seconds(120));
    EXPECT_EQ(options.call_timeout, std::chrono::seconds(1800));
  }
  {
    testing::ScopedEnv env({{settings::kHttpCallTimeout, "45"}});
    EXPECT_EQ(HttpOptionsFromSettings().call_timeout, std::chrono::seconds(45));
  }
  // 0 and 86401 are numbers outside the accepted range and the last is no number; a bad value
  // raises an error instead of falling back to the default.
  for (const char* invalid : {"0", "86401", "meia-hora"}) {
    SCOPED_TRACE(invalid);
    testing::ScopedEnv env({{settings::kHttpCallTimeout, invalid}});
    EXPECT_THROW(HttpOptionsFromSettings(), SettingsError);
  }
}

TEST(XDataClientSettingsTest, AnswerLimitComesFromTheSetting) {
  const char* key = settings::kHrMaxAnswerBytes;
  struct Case {
    const char* value;  // nullptr: unset
    std::string expected;
  };
  // The default 268435456 is 256 * 1024 * 1024, or 256 MiB, and the upper end 4611686018427387904
  // is 2 to the power of 62.
  const Case kCases[] = {
      {nullptr, "268435456"},
      {"1000", "1000"},
      {"0", "Valor inválido para a configuração ORVO_HR_MAX_ANSWER_BYTES: 0 fora do intervalo 1 a 4611686018427387904"},
      {"muito", "Valor inválido para a configuração ORVO_HR_MAX_ANSWER_BYTES: \"muito\" não é um número inteiro"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value) setenv(key, c.value, 1);
    else unsetenv(key);
    std::string outcome;
    try {
      // The constructor reads the setting, so a bad value shows when a client is created and not
      // at its first answer.
      outcome = std::to_string(HttpClient(HttpOptions{}).max_answer_bytes());
    } catch (const SettingsError& e) {
      outcome = e.what();
    }
    unsetenv(key);
    EXPECT_EQ(outcome, c.expected);
  }
  // A limit given by the caller wins over the setting.
  setenv(key, "muito", 1);
  HttpOptions options;
  options.max_answer_bytes = 7;
  // The variable holds text that would raise SettingsError, so getting 7 shows that it is not even
  // read when the caller gives a limit.
  EXPECT_EQ(HttpClient(options).max_answer_bytes(), 7u);
  unsetenv(key);
}

TEST_F(XDataClientTest, WrongCredentialsAreRefusedByTheServer) {
  auto client = NewClient();
  // The token names the slug acme and the header will say outra; the simulator answers such a
  // mismatch with 401.
  client->SetCredentials(testing::TokenForSlug("acme"), "outra");
  const std::string error = ErrorOf([&] { EsocialLoteService(*client).GerarXmlEventosLote(); });
  EXPECT_NE(error.find("Status code: 401\r\nError Code: Unauthorized"), std::string::npos) << error;
  // An empty slug is still sent, as an empty header.
  client->SetCredentials(token_, "");
  ErrorOf([&] { EsocialLoteService(*client).GerarXmlEventosLote(); });
  // Header has a separate text for an absent header, so "" here means it was sent without a value.
  EXPECT_EQ(Header(sim_.Requests().back(), "tenant_id"), "");
}

}  // namespace
}  // namespace orvo
