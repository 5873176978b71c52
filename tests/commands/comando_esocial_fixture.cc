/*
 * Common ground for end-to-end tests of commands that talk to both the HR back-end and eSocial.
 * SetUp prepares schemas, a certificate and an eSocial simulator in the work folder; a test then
 * calls Hr for its batches and passes the result to Executar, which runs the built host with one
 * message. Hr must come first, since it writes the CA file that Executar hands to the host. When
 * the test ends, TearDown checks the recorded eSocial requests against the service contract.
 */
#include "commands/comando_esocial_fixture.h"

#include <fstream>

#include "esocial/esocial_fixture.h"
#include "support/contrato_esocial.h"

namespace orvo::testing {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
// Protects the PKCS#12 file and is what askpass.sh prints; the two must agree for the host to open
// the key.
constexpr char kSenha[] = "senha-do-pfx";
}  // namespace

TestPki* ComandoEsocialTest::pki_ = nullptr;

void ComandoEsocialTest::SetUpTestSuite() { pki_ = new TestPki(); }

// pki_ is a static of the base class, shared by the suites derived from it, so it is cleared for
// the next one to fill.
void ComandoEsocialTest::TearDownTestSuite() {
  delete pki_;
  pki_ = nullptr;
}

void ComandoEsocialTest::SetUp() {
  const fs::path schemas = work_.path() / "dados" / "Schemas";
  CriarSchemasEventos(schemas, {"evtInfoEmpregador", "evtAdmissao", "evtDeslig", "evtRemun"});
  CopiarSchemaLote(schemas, false);  // the published batch schema
  cert_ = std::make_unique<TestCert>(pki_->Issue(CertRequest{}));
  WriteFile(work_.path() / "pfx" / "empresa.pfx", pki_->Pkcs12(*cert_, kSenha));
  WriteScript(work_.path() / "askpass.sh", std::string("echo '") + kSenha + "'\n");
  EsocialSimulatorOptions options;
  // The simulator gets the CA that issued the test certificate, to judge the client certificate
  // the host presents.
  options.client_ca_pem = pki_->ca().CertPem();
  esocial_ = std::make_unique<EsocialSimulator>(options);
  WriteFile(work_.path() / "dados" / "eSocialServicos.ini", esocial_->ServicosIni());
}

// Gives every test a contract check without asking for it. It reads the simulator esocial_ holds
// at the end, and requests with no textual operation or with another one are passed over.
void ComandoEsocialTest::TearDown() {
  if (esocial_ == nullptr) return;
  for (const json& pedido : esocial_->Requests()) {
    const std::string operacao = pedido.value("operation", json()).is_string() ? pedido["operation"] : "";
    const std::string corpo = pedido["body"];
    if (operacao == "EnviarLoteEventos") {
      EXPECT_EQ(ErrosDoPedido(corpo, "WsEnviarLoteEventos-v1_1_0.wsdl", lote_xsd_), "") << corpo.substr(0, 400);
    } else if (operacao == "ConsultarLoteEventos") {
      EXPECT_EQ(ErrosDoPedido(corpo, "WsConsultarLoteEventos-v1_1_0.wsdl", "ConsultaLoteEventos-v1_0_0.xsd"), "")
          << corpo.substr(0, 400);
    }
  }
}

json ComandoEsocialTest::Evento(const std::string& codigo, const std::string& tipo, const json& xml,
                                const std::string& status) {
  // The Id is "E" plus the last three characters of the code, so a code ending in 476 gives E476.
  // Codes that share those characters share an Id, and a code shorter than three makes substr
  // throw.
  return {{"Id", "E" + codigo.substr(codigo.size() - 3)},
          {"CodigoEvento", codigo},
          {"TipoEvento", tipo},
          {"Status", status},
          {"Xml", xml}};
}

json ComandoEsocialTest::Lote(const std::string& id, const json& eventos, const std::string& status) {
  return {{"Id", id}, {"Status", status}, {"EventosPendentesXmlDTO", eventos}};
}

std::unique_ptr<HrSimulator> ComandoEsocialTest::Hr(const json& lotes, const json& faults) {
  json fixture = {{"auth", {{"token", TokenForSlug("acme")}, {"tenant_id", "acme"}}}, {"lotes", lotes}};
  if (!faults.empty()) fixture["faults"] = faults;
  auto hr = std::make_unique<HrSimulator>(fixture);
  // The host takes a single CA file for both peers, so the two simulators' CAs are joined in one.
  // A test that replaces esocial_ must do so before calling Hr.
  WriteFile(work_.path() / "cas.pem", LerArquivo(hr->ca_file()) + LerArquivo(esocial_->ca_file()));
  return hr;
}

std::map<std::string, std::string> ComandoEsocialTest::AmbienteCertificado() const {
  return {{"ORVO_DATA_DIR", (work_.path() / "dados").string()},
          {"ORVO_SETTINGS", (work_.path() / "sem-configuracao.json").string()},
          {"ORVO_PKCS12_DIR", (work_.path() / "pfx").string()},
          {"ORVO_PKCS11_MODULES", "none"},
          {"ORVO_NSS_DB", "none"},
          {"ORVO_ASKPASS", (work_.path() / "askpass.sh").string()},
          {"ORVO_CERT_SERIAL", cert_->serial_text},
          {"XDG_CACHE_HOME", (work_.path() / "cache").string()}};
}

ComandoEsocialTest::Resultado ComandoEsocialTest::Executar(const HrSimulator& hr, const json& mensagem,
                                                           std::chrono::milliseconds timeout,
                                                           const std::map<std::string, std::string>& env,
                                                           std::function<bool()> kill_when) {
  RunOptions o;
  o.cwd = work_.str();
  o.env = AmbienteCertificado();
  o.env["ORVO_HR_URL"] = hr.url();
  o.env["ORVO_CA_FILE"] = (work_.path() / "cas.pem").string();
  o.env["ORVO_DOCUMENTS_DIR"] = work_.str();
  o.env["ORVO_STATE_DIR"] = (work_.path() / "estado").string();
  // Proxy settings inherited from the machine could divert the requests meant for the local
  // simulators.
  o.unset_env = {"ORVO_PICKER", "ORVO_PROXY", "https_proxy", "HTTPS_PROXY", "http_proxy", "all_proxy"};
  // Applied after the defaults so that the caller's values win.
  o.Overlay(env);
  o.stdin_chunks = {Frame(mensagem.dump())};
  o.timeout = timeout;
  o.kill_when = std::move(kill_when);
  Resultado res;
  res.run = testing::Run(HostBinary(), o);
  auto frames = ParseFrames(res.run.out);
  if (!frames.empty()) res.reply = json::parse(frames[0]);
  return res;
}

std::vector<json> ComandoEsocialTest::PedidosHr(const HrSimulator& hr, const std::string& operacao) {
  std::vector<json> corpos;
  for (const auto& q : hr.Requests()) {
    if (q["operation"] == operacao) corpos.push_back(json::parse(q["body"].get<std::string>()));
  }
  return corpos;
}

std::vector<json> ComandoEsocialTest::PedidosEsocial(const std::string& operacao) const {
  std::vector<json> pedidos;
  for (const auto& q : esocial_->Requests()) {
    if (q.value("operation", "") == operacao) pedidos.push_back(q);
  }
  return pedidos;
}

// Binary mode keeps the bytes as they are for comparison. A file that cannot be opened reads as an
// empty string.
std::string ComandoEsocialTest::LerArquivo(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orvo::testing
