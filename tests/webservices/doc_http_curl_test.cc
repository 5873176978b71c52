// The eSocial HTTPS transport against the local eSocial simulator, over real
// TLS: client certificates from a PKCS#12 file and from a SoftHSM token (seen
// through OpenSC's PKCS#11 spy, which logs every mechanism the token is
// asked for), one connection for several calls, refused server certificates,
// the system trust folder, time-out, SOAP faults, refused connections,
// proxies, and the settings.
#include "webservices/doc_http_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/settings.h"
#include "security/doc_ssl.h"
#include "support/environment.h"
#include "support/esocial_simulator.h"
#include "support/https_fault_peer.h"
#include "support/openssl_server.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"
#include "util/engine_exception.h"
#include "webservices/consulta_envelope.h"
#include "webservices/consulta_lote.h"
#include "webservices/doc_engine.h"

namespace orvo {
namespace {

using testing::EsocialSimulator;
using testing::EsocialSimulatorOptions;

constexpr const char* kSenhaPfx = "senha-do-pfx";
constexpr const char* kPin = "4321";
constexpr const char* kSerialPfx = "0A1B2C";
constexpr const char* kSerialToken = "0B2C3D";
constexpr const char* kSpyModule = "/usr/lib/x86_64-linux-gnu/pkcs11/pkcs11-spy.so";

constexpr const char* kTimeOut = "TimeOut de Requisição";
constexpr const char* kConexaoFalhou = "Conexão com o Servidor falhou";
constexpr const char* kNomeNaoResolvido = "O nome do servidor não pode ser resolvido";
constexpr const char* kRaizNaoConfiavel = "Certificado raiz não é confiável pelo provedor de confiança";
constexpr const char* kCertificadoServidor =
    "Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) enviado pelo servidor";

// ErrorText is the text a failed exchange must raise.
std::string ErrorText(int interno, int http, const std::string& url, const std::string& descricao,
                      const std::string& corpo = "") {
  return "Erro Interno: " + std::to_string(interno) + "\r\nErro HTTP: " + std::to_string(http) + "\r\nURL: " + url +
         "\r\n" + descricao + "\r\n" + corpo;
}

// Failure runs one call that must fail and returns its text.
std::string Failure(DocSSLHttpClass& http, const std::string& url, bool validate = true) {
  try {
    http.Enviar(kEnvelopeConsulta, url, validate, "", "text/xml", kAcaoConsulta);
  } catch (const EngineException& e) {
    return e.what();
  }
  ADD_FAILURE() << "the call did not fail";
  return "";
}

// An engine whose calls go through this build's transport to the
// simulator's endpoints; the test picks the client certificate in SSL().
class EngineDoSimulador : public DocEngine {
 public:
  EngineDoSimulador(const EsocialSimulator& sim, const std::filesystem::path& pasta) {
    parametros_.ini_servicos = (pasta / "eSocialServicos.ini").string();
    testing::TempDir::WriteTo(parametros_.ini_servicos, sim.ServicosIni());
    parametros_.path_salvar = (pasta / "Docs").string() + "/";
    options_.ca_file = sim.ca_file();
  }
  ParametrosWebServices Parametros() const override { return parametros_; }
  DocSSL& SSL() override { return ssl_; }
  DocSSLHttpClass& Transporte() override {
    if (transporte_ == nullptr) transporte_ = CreateHttpTransport(ssl_, options_);
    return *transporte_;
  }
  std::string GetNameSpaceURI() const override {
    return " http://www.esocial.gov.br/servicos/empregador/lote/eventos/envio/v1_1_0";
  }

 private:
  ParametrosWebServices parametros_;
  HttpTransportOptions options_;
  DocSSL ssl_;
  std::unique_ptr<DocSSLHttpClass> transporte_;  // refers to ssl_
};

class DocHttpCurlTest : public ::testing::Test {
 protected:
  // Every token is made before the PKCS#11 module is first loaded.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    pki_ = new testing::TestPki();
    testing::CertRequest pedido;
    pedido.serial_hex = kSerialPfx;
    pfx_ = dir_->Write("cliente.pfx", pki_->Pkcs12(pki_->Issue(pedido), kSenhaPfx)).string();
    pedido.serial_hex = kSerialToken;
    pedido.cn = "TITULAR TOKEN:11222333000181";
    const testing::TestCert token_cert = pki_->Issue(pedido);
    testing::SoftHsm hsm(dir_->path() / "softhsm");
    hsm.InitToken("ORVO-TLS", kPin);
    hsm.Import("ORVO-TLS", kPin, token_cert, 1);
    spy_log_ = new std::filesystem::path(dir_->path() / "pkcs11-spy.log");
    setenv("SOFTHSM2_CONF", hsm.Conf().c_str(), 1);
    setenv("PKCS11SPY", testing::SoftHsm::ModulePath().c_str(), 1);
    setenv("PKCS11SPY_OUTPUT", spy_log_->c_str(), 1);
    setenv("ORVO_PKCS11_MODULES", kSpyModule, 1);
    setenv("ORVO_NSS_DB", "none", 1);
    unsetenv("ORVO_PKCS12_DIR");
    unsetenv("ORVO_CERT_SERIAL");
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "ORVO_PROXY"}) {
      unsetenv(proxy);
    }
  }
  static void TearDownTestSuite() {
    delete spy_log_;
    delete pki_;
    delete dir_;
  }

  static std::unique_ptr<EsocialSimulator> Simulator(const std::string& server_cert = "valid",
                                                     const nlohmann::json& script = nlohmann::json::object()) {
    EsocialSimulatorOptions options;
    options.client_ca_pem = pki_->ca().CertPem();
    options.server_cert = server_cert;
    options.fixture["script"] = script;
    return std::make_unique<EsocialSimulator>(options);
  }

  static void UsePfx(DocSSL& ssl) {
    ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
    ssl.SetArquivoPFX(pfx_);
    ssl.SetSenha(kSenhaPfx);
  }
  static void UseToken(DocSSL& ssl) {
    ssl.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
    ssl.SetNumeroSerie(kSerialToken);
    ssl.SetSenha(kPin);
  }

  // SignMechanisms lists the mechanisms of the C_SignInit calls the spy
  // logged from byte `from` of its log on.
  static std::vector<std::string> SignMechanisms(std::size_t from) {
    const std::string log = testing::ReadFile(*spy_log_).substr(from);
    std::vector<std::string> found;
    const std::regex sign_init(R"(C_SignInit[\s\S]*?pMechanism->type\s*=\s*(\w+))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), sign_init); it != std::sregex_iterator(); ++it) {
      found.push_back((*it)[1]);
    }
    return found;
  }

  static testing::TempDir* dir_;
  static testing::TestPki* pki_;
  static std::string pfx_;
  static std::filesystem::path* spy_log_;
};
testing::TempDir* DocHttpCurlTest::dir_ = nullptr;
testing::TestPki* DocHttpCurlTest::pki_ = nullptr;
std::string DocHttpCurlTest::pfx_;
std::filesystem::path* DocHttpCurlTest::spy_log_ = nullptr;

// Several calls of one run go over one TLS connection with the picked
// certificate, whatever its source, and carry the header block in order.
TEST_F(DocHttpCurlTest, CallsOfOneRunShareOneHandshakeWithTheClientCertificate) {
  struct Case {
    const char* name;
    std::function<void(DocSSL&)> use;
    const char* serial;
    bool token;
  };
  const Case kCases[] = {{"PKCS#12 file", UsePfx, kSerialPfx, false}, {"SoftHSM token", UseToken, kSerialToken, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto sim = Simulator();
    DocSSL ssl;
    c.use(ssl);
    HttpTransportOptions options;
    options.ca_file = sim->ca_file();
    auto http = CreateHttpTransport(ssl, options);
    const std::size_t spy_from = testing::ReadFile(*spy_log_).size();
    for (int i = 0; i < 3; ++i) {
      const std::string resposta =
          http->Enviar(kEnvelopeConsulta, sim->consultar_url(), true, "", "text/xml", kAcaoConsulta);
      EXPECT_NE(resposta.find("retornoProcessamentoLoteEventos"), std::string::npos) << resposta;
      EXPECT_EQ(http->HTTPResultCode(), 200);
      EXPECT_EQ(http->InternalErrorCode(), 0);
      EXPECT_EQ(http->LastErrorDesc(), "");
    }
    EXPECT_EQ(sim->SuccessfulHandshakes(), 1);
    const auto handshakes = sim->Handshakes();
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_EQ(handshakes[0]["protocol"], "TLSv1.2");
    const auto requests = sim->Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests) {
      EXPECT_EQ(r["connection"], handshakes[0]["connection"]);
      EXPECT_EQ(r["method"], "POST");
      EXPECT_EQ(r["body"], kEnvelopeConsulta);
      EXPECT_NE(r["client"]["serial"].get<std::string>().find(c.serial), std::string::npos) << r["client"];
      std::vector<std::string> headers;
      for (const auto& h : r["headers"]) headers.push_back(h[0].get<std::string>() + ": " + h[1].get<std::string>());
      const std::vector<std::string> expected = {"Host: 127.0.0.1:" + std::to_string(sim->port()),
                                                 "Content-Type: text/xml; charset=utf-8", "Accept-Charset: utf-8",
                                                 std::string("SOAPAction: \"") + kAcaoConsulta + "\"",
                                                 "Content-Length: " + std::to_string(std::strlen(kEnvelopeConsulta))};
      EXPECT_EQ(headers, expected);
    }
    if (c.token) {
      // One handshake, one signature, and only RSA PKCS#1 v1.5 asked for.
      EXPECT_EQ(SignMechanisms(spy_from), std::vector<std::string>{"CKM_RSA_PKCS"})
          << testing::ReadFile(*spy_log_).substr(spy_from);
    }
  }
}

// The server certificate is checked: a certificate the trust store does not
// know, one out of date and one for another name are refused before any
// request goes out.
TEST_F(DocHttpCurlTest, ServerCertificatesThatFailVerificationAreRefused) {
  struct Case {
    const char* name;
    const char* server_cert;
    bool with_ca_file;
    const char* texto;
  };
  const Case kCases[] = {
      {"untrusted issuer", "untrusted", true, kRaizNaoConfiavel},
      {"test CA without the extra bundle", "valid", false, kRaizNaoConfiavel},
      {"expired", "expired", true, kCertificadoServidor},
      {"issued for another name", "wrong-name", true, kCertificadoServidor},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto sim = Simulator(c.server_cert);
    DocSSL ssl;
    UsePfx(ssl);
    HttpTransportOptions options;
    if (c.with_ca_file) options.ca_file = sim->ca_file();
    auto http = CreateHttpTransport(ssl, options);
    EXPECT_EQ(Failure(*http, sim->consultar_url()),
              ErrorText(60, 0, sim->consultar_url(), std::string("Erro: 60 - ") + c.texto));
    EXPECT_EQ(http->InternalErrorCode(), 60);
    EXPECT_EQ(http->HTTPResultCode(), 0);
    EXPECT_TRUE(sim->Requests().empty());
  }
}

// With SSL_CERT_DIR naming a hashed trust folder, the transport trusts the
// authorities the folder holds without ORVO_CA_FILE and refuses a server the
// folder does not cover; ORVO_CA_FILE still adds its authorities on top, so
// one transport then reaches servers vouched for by either.
TEST_F(DocHttpCurlTest, SystemTrustFolderWithTheExtraBundleOnTop) {
  auto na_pasta = Simulator();
  // Issued by another authority ("AC Desconhecida"), which the folder lacks.
  auto fora_da_pasta = Simulator("untrusted");
  const std::string outra_ac = (fora_da_pasta->dir().path() / "tls" / "untrusted-ca.pem").string();
  testing::TempDir pasta;
  testing::MakeHashedTrustFolder(pasta.path(), {testing::ReadFile(na_pasta->ca_file())});
  testing::ScopedEnv env({{"SSL_CERT_DIR", pasta.str()}});

  struct Case {
    const char* name;
    std::string ca_file;
    const EsocialSimulator* sim;
    const char* texto;  // nullptr: answered
  };
  const Case kCases[] = {
      {"authority in the folder", "", na_pasta.get(), nullptr},
      {"authority outside the folder", "", fora_da_pasta.get(), kRaizNaoConfiavel},
      {"authority outside the folder, in ORVO_CA_FILE", outra_ac, fora_da_pasta.get(), nullptr},
      {"authority in the folder, another in ORVO_CA_FILE", outra_ac, na_pasta.get(), nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DocSSL ssl;
    UsePfx(ssl);
    HttpTransportOptions options;
    options.ca_file = c.ca_file;
    auto http = CreateHttpTransport(ssl, options);
    const std::string url = c.sim->consultar_url();
    if (c.texto == nullptr) {
      const std::string resposta = http->Enviar(kEnvelopeConsulta, url, true, "", "text/xml", kAcaoConsulta);
      EXPECT_NE(resposta.find("retornoProcessamentoLoteEventos"), std::string::npos) << resposta;
    } else {
      EXPECT_EQ(Failure(*http, url), ErrorText(60, 0, url, std::string("Erro: 60 - ") + c.texto));
    }
  }
  EXPECT_EQ(na_pasta->Requests().size(), 2u);
  EXPECT_EQ(fora_da_pasta->Requests().size(), 1u);
}

// Only TLS 1.2 is offered: a server that could speak TLS 1.3 gets 1.2, and
// a server limited to TLS 1.1 is refused.
TEST_F(DocHttpCurlTest, OnlyTls12IsNegotiated) {
  auto sim = Simulator();
  const std::filesystem::path tls = sim->dir().path() / "tls";
  DocSSL ssl;
  UsePfx(ssl);
  HttpTransportOptions options;
  options.ca_file = sim->ca_file();
  {
    SCOPED_TRACE("TLS 1.2 and 1.3 server");
    testing::OpenSslServer server(tls / "cert.pem", tls / "key.pem");
    auto http = CreateHttpTransport(ssl, options);
    const std::string pagina = http->Enviar("", server.url(), true, "", "", "");
    EXPECT_NE(pagina.find("Protocol  : TLSv1.2"), std::string::npos) << pagina;
  }
  {
    SCOPED_TRACE("TLS 1.1 server");
    testing::OpenSslServer server(tls / "cert.pem", tls / "key.pem", {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
    auto http = CreateHttpTransport(ssl, options);
    EXPECT_EQ(Failure(*http, server.url()),
              ErrorText(35, 0, server.url(), "Erro: 35 - Erro relacionado ao Canal Seguro"));
  }
}

// A server that waits past the time-out gives the time-out text, well before
// its answer would come.
TEST_F(DocHttpCurlTest, ServerSlowerThanTheTimeOutFailsWithTimeOutText) {
  auto sim = Simulator("valid", {{"ConsultarLoteEventos", {{{"delay_ms", 6000}}}}});
  DocSSL ssl;
  UsePfx(ssl);
  HttpTransportOptions options;
  options.ca_file = sim->ca_file();
  options.timeout = std::chrono::milliseconds(1000);
  auto http = CreateHttpTransport(ssl, options);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Failure(*http, sim->consultar_url()),
            ErrorText(28, 0, sim->consultar_url(), std::string("Erro: 28 - ") + kTimeOut));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
  EXPECT_EQ(http->InternalErrorCode(), 28);
}

// HTTP 500 with a SOAP fault: with validation the text ends with the fault
// body; without it the body is the answer.
TEST_F(DocHttpCurlTest, SoapFaultWith500) {
  for (bool validate : {true, false}) {
    SCOPED_TRACE(validate ? "validated" : "not validated");
    auto sim = Simulator(
        "valid", {{"ConsultarLoteEventos", {{{"fault", "soap500"}, {"faultstring", "Falha simulada no servidor"}}}}});
    DocSSL ssl;
    UsePfx(ssl);
    HttpTransportOptions options;
    options.ca_file = sim->ca_file();
    auto http = CreateHttpTransport(ssl, options);
    std::string resposta;
    if (validate) {
      resposta = Failure(*http, sim->consultar_url());
    } else {
      resposta = http->Enviar(kEnvelopeConsulta, sim->consultar_url(), false, "", "text/xml", kAcaoConsulta);
    }
    const auto requests = sim->Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string fault = requests[0]["response"];
    EXPECT_NE(fault.find("Falha simulada no servidor"), std::string::npos) << fault;
    EXPECT_EQ(resposta, validate ? ErrorText(0, 500, sim->consultar_url(), "", fault) : fault);
    EXPECT_EQ(http->HTTPResultCode(), 500);
    EXPECT_EQ(http->InternalErrorCode(), 0);
  }
}

// Failures before any answer: refused connection, unknown name, and proxies
// (ORVO_PROXY first, else the usual variables) that cannot be reached; a
// proxy's credentials never reach the text.
TEST_F(DocHttpCurlTest, FailuresBeforeAnyAnswerGiveTheConnectionTexts) {
  auto sim = Simulator();
  const std::string closed = "127.0.0.1:" + std::to_string(testing::FreePort());
  struct Case {
    const char* name;
    std::string url;
    std::string proxy;
    std::optional<std::string> env_proxy;
    int code;
    const char* texto;
  };
  const Case kCases[] = {
      {"closed port", "https://" + closed + "/servico", "", std::nullopt, 7, kConexaoFalhou},
      {"unknown host", "https://servidor-inexistente.invalid/servico", "", std::nullopt, 6, kNomeNaoResolvido},
      {"ORVO_PROXY with credentials", sim->consultar_url(), "http://usuario:segredo-do-proxy@" + closed, std::nullopt,
       7, kConexaoFalhou},
      {"https_proxy with credentials", sim->consultar_url(), "", "http://usuario:segredo-do-proxy@" + closed, 7,
       kConexaoFalhou},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::ScopedEnv env({{"https_proxy", c.env_proxy}, {"no_proxy", std::nullopt}, {"NO_PROXY", std::nullopt}});
    DocSSL ssl;
    UsePfx(ssl);
    HttpTransportOptions options;
    options.ca_file = sim->ca_file();
    options.proxy = c.proxy;
    auto http = CreateHttpTransport(ssl, options);
    const std::string texto = Failure(*http, c.url);
    EXPECT_EQ(texto, ErrorText(c.code, 0, c.url, "Erro: " + std::to_string(c.code) + " - " + c.texto));
    EXPECT_EQ(texto.find("segredo"), std::string::npos);
    EXPECT_EQ(http->LastErrorDesc().find("segredo"), std::string::npos);
  }
  EXPECT_TRUE(sim->Requests().empty());
}

// Peers that break the exchange after the request went out: a kept
// connection that reads the request and closes (the request is not sent
// again: the peer reads it once), an answer trickled a byte at a time (the
// call's limit stops it) and answers past the size bound, announced or
// endless (refused, their bytes left out of the text).
TEST_F(DocHttpCurlTest, PeersThatBreakTheExchangeAfterTheRequest) {
  struct Case {
    const char* name;
    nlohmann::json second;  // the peer's action for the second call
    int code;
    std::string texto;
  };
  const std::string limite = " passa do limite de 4096 bytes (configuração ORVO_ESOCIAL_MAX_ANSWER_BYTES)";
  const Case kCases[] = {
      {"kept connection closed after the request", "close", 52,
       "A conexão com o servidor foi redefinida ou encerrada, ou um protocolo SSL incompatível foi encontrado"},
      {"a byte every 0.4 s", {{"trickle", 100}}, 28, kTimeOut},
      {"announced past the bound", {{"size", 5000}}, 63, "A resposta de @URL" + limite},
      {"endless", {{"endless", true}}, 63, "A resposta de @URL" + limite},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::HttpsFaultPeer peer(nlohmann::json::array({"answer", c.second}), 0.4);
    DocSSL ssl;
    UsePfx(ssl);
    HttpTransportOptions options;
    options.ca_file = peer.ca_file();
    options.call_timeout = std::chrono::milliseconds(1500);
    options.max_answer_bytes = 4096;
    auto http = CreateHttpTransport(ssl, options);
    const std::string url = peer.url();
    EXPECT_EQ(http->Enviar(kEnvelopeConsulta, url, true, "", "text/xml", kAcaoConsulta), "ok");
    const auto start = std::chrono::steady_clock::now();
    const std::string texto = Failure(*http, url);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    std::string esperado = c.texto;
    if (esperado.find("@URL") != std::string::npos) esperado.replace(esperado.find("@URL"), 4, url);
    esperado = "Erro: " + std::to_string(c.code) + " - " + esperado;
    if (c.code == 28) {
      // What trickled in before the limit follows the description.
      EXPECT_EQ(texto.rfind(ErrorText(c.code, 200, url, esperado), 0), 0u) << texto;
    } else {
      EXPECT_EQ(texto, ErrorText(c.code, c.code == 52 ? 0 : 200, url, esperado));
    }
    EXPECT_EQ(peer.Requests().size(), 2u) << peer.Requests().dump();
  }
}

// The batch query end to end: the simulator's XML parser finds the protocol,
// special characters and all, in the request, and its answer is read.
TEST_F(DocHttpCurlTest, BatchQueryIsUnderstoodAndItsAnswerRead) {
  auto sim = Simulator();
  testing::TempDir pasta;
  EngineDoSimulador engine(*sim, pasta.path());
  UsePfx(engine.SSL());
  ConsultaLote consulta(engine);
  const std::string protocolo = "1.2.202612.0000000000000000009&<x>";
  consulta.set_protocolo(protocolo);
  ASSERT_TRUE(consulta.Executar());

  const auto requests = sim->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["operation"], "ConsultarLoteEventos");
  EXPECT_EQ(requests[0]["protocolo"], protocolo);
  EXPECT_EQ(requests[0]["response_status"], 200);
  const RetConsultaLote& r = consulta.ret_consulta_lote();
  EXPECT_EQ(r.status.cd_resposta, 501);
  ASSERT_EQ(r.status.ocorrencias.size(), 1u);
  EXPECT_EQ(r.status.ocorrencias[0].codigo, 1005);
  EXPECT_EQ(r.status.ocorrencias[0].descricao, "Protocolo " + protocolo + " não encontrado.");
  EXPECT_TRUE(r.ret_eventos.empty());
  EXPECT_TRUE(std::filesystem::exists(pasta.path() / "Docs" / (NomeArquivoSeguro(protocolo) + "-sit.xml")));
}

// The caller's settings become the transport's options.
TEST_F(DocHttpCurlTest, OptionsComeFromTheSettings) {
  {
    testing::ScopedEnv env({{kEsocialTimeoutMsSetting, std::nullopt},
                            {kProxySetting, std::nullopt},
                            {kCaFileSetting, std::nullopt},
                            {"ORVO_SETTINGS", (dir_->path() / "sem-arquivo.json").string()}});
    settings::Reload();
    const HttpTransportOptions options = HttpTransportOptionsFromSettings();
    EXPECT_EQ(options.timeout, std::chrono::milliseconds(5000));
    EXPECT_EQ(options.call_timeout, std::chrono::milliseconds(120000));
    EXPECT_EQ(options.max_answer_bytes, 64u * 1024 * 1024);
    EXPECT_EQ(options.proxy, "");
    EXPECT_EQ(options.ca_file, "");
    EXPECT_TRUE(options.use_certificate);
  }
  {
    testing::ScopedEnv env({{kEsocialTimeoutMsSetting, "1500"},
                            {kEsocialCallTimeoutMsSetting, "30000"},
                            {kEsocialMaxAnswerBytesSetting, "1048576"},
                            {kProxySetting, "http://u:p@proxy.exemplo:3128"},
                            {kCaFileSetting, "/etc/orvo/ca.pem"},
                            {"ORVO_SETTINGS", (dir_->path() / "sem-arquivo.json").string()}});
    settings::Reload();
    const HttpTransportOptions options = HttpTransportOptionsFromSettings();
    EXPECT_EQ(options.timeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(options.call_timeout, std::chrono::milliseconds(30000));
    EXPECT_EQ(options.max_answer_bytes, 1048576u);
    EXPECT_EQ(options.proxy, "http://u:p@proxy.exemplo:3128");
    EXPECT_EQ(options.ca_file, "/etc/orvo/ca.pem");
  }
  const std::pair<const char*, const char*> kInvalid[] = {
      {kEsocialTimeoutMsSetting, "0"},           {kEsocialTimeoutMsSetting, "cinco"},
      {kEsocialTimeoutMsSetting, "600001"},      {kEsocialCallTimeoutMsSetting, "0"},
      {kEsocialCallTimeoutMsSetting, "3600001"}, {kEsocialMaxAnswerBytesSetting, "0"},
      {kEsocialMaxAnswerBytesSetting, "muito"},
  };
  for (const auto& [key, invalid] : kInvalid) {
    SCOPED_TRACE(std::string(key) + "=" + invalid);
    testing::ScopedEnv env({{key, invalid}, {"ORVO_SETTINGS", (dir_->path() / "sem-arquivo.json").string()}});
    settings::Reload();
    EXPECT_THROW(HttpTransportOptionsFromSettings(), SettingsError);
  }
  settings::Reload();
}

}  // namespace
}  // namespace orvo
