// `doctor` run as a user runs it, on a healthy set-up (program folder with
// every schema, the local HR back-end and eSocial simulators over HTTPS, a
// PKCS#12 certificate made for the test, the agent registered in a fresh
// home folder) and on that set-up broken one way at a time: the table must
// name exactly what broke.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "esocial/conversao_esocial.h"
#include "esocial/esocial_fixture.h"
#include "esocial/schemas_esocial.h"
#include "hrapi/hr_simulator.h"
#include "support/esocial_simulator.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/test_pki.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// Builds a complete working set-up in a temporary folder, runs `doctor` on it as a child process
// and parses the printed table into a status and a text for each subject. One test fixes what the
// healthy set-up prints. The parameterised test then applies one Quebra at a time, through files
// or environment variables, and compares the exact sets of failures and warnings. The certificate
// authority is shared by a suite, while folders, certificate and simulators are made again for
// each test. Where the browser manifests matter, `instalar` has to run before `doctor`.
constexpr char kChromeId[] = "abcdefghijklmnopabcdefghijklmnop";
constexpr char kSenha[] = "senha-do-pfx";

// FreePort returns a local port nothing listens on.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the system to choose a free one, and getsockname then reads back which it
  // was. The socket never listens, so a later connection to that port is refused.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  const bool bound = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(s);
  // An ASSERT would not compile here, because it returns without a value. The function reports the
  // failure and gives back 0 instead.
  EXPECT_TRUE(bound) << "no free local port: " << std::strerror(error);
  return bound ? ntohs(a.sin_port) : 0;
}

// The table doctor printed: the status of each subject, and its lines.
struct Tabela {
  std::map<std::string, std::string> situacao;  // subject -> OK / AVISO / FALHA
  std::map<std::string, std::string> texto;     // subject -> its lines as printed

  // Gives an empty set when no subject has the status, so a test can compare the result directly
  // with the subjects it expects, or with none.
  std::set<std::string> Com(const std::string& status) const {
    std::set<std::string> out;
    for (const auto& [assunto, s] : situacao) {
      if (s == status) out.insert(assunto);
    }
    return out;
  }
};

// A line that starts with a status word opens a subject, and the lines after it belong to that
// subject until a blank line. For "FALHA  Log  texto" the subject is "Log", its status is FALHA
// and the whole line begins its text.
Tabela LerTabela(const std::string& saida) {
  Tabela t;
  std::string atual;
  std::size_t inicio = 0;
  while (inicio < saida.size()) {
    std::size_t fim = saida.find('\n', inicio);
    // The last line may lack a newline; it then runs to the end of the output.
    if (fim == std::string::npos) fim = saida.size();
    const std::string linha = saida.substr(inicio, fim - inicio);
    inicio = fim + 1;
    if (linha.empty()) {
      // Text after a blank line belongs to no subject until the next status line, so closing
      // remarks are not added to the last subject.
      atual.clear();
      continue;
    }
    for (const char* s : {"OK", "AVISO", "FALHA"}) {
      if (linha.rfind(std::string(s) + " ", 0) == 0) {
        std::string resto = linha.substr(linha.find_first_not_of(' ', std::string(s).size()));
        // Two spaces in a row end the subject, so names with single spaces such as "Schemas do
        // lote" stay whole. If there are none, the rest of the line is the subject.
        atual = resto.substr(0, resto.find("  "));
        // If a subject were printed twice, the later status would replace the earlier one, while
        // the texts of both would be joined.
        t.situacao[atual] = s;
      }
    }
    if (!atual.empty()) t.texto[atual] += linha + "\n";
  }
  return t;
}

// Members are public: the cases of the broken set-ups change them.
class DoctorTest : public ::testing::Test {
 public:
  // DoctorQuebradoTest inherits this pair, so it runs once for that suite too, and pki_ is made
  // anew there after being reset to null.
  static void SetUpTestSuite() { pki_ = new testing::TestPki(); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }

  void SetUp() override {
    // S-1.2 under the flat names of the program folder, S-1.3 as published
    // in the user's Schemas folder.
    testing::CopiarLeiauteOficial(schemas_, "v_S_01_02_00", true);
    testing::CopiarLeiauteOficial(schemas_usuario_, "v_S_01_03_00", false);
    testing::CopiarSchemaLote(schemas_, false);
    cert_ = std::make_unique<testing::TestCert>(pki_->Issue(testing::CertRequest{}));
    // Without a password, so that listing reads the certificate (a file
    // that needs one is read when first chosen in the picker).
    testing::WriteFile(work_.path() / "pfx" / "empresa.pfx", pki_->Pkcs12(*cert_, ""));
    testing::WriteScript(work_.path() / "askpass.sh", std::string("echo '") + kSenha + "'\n");

    testing::EsocialSimulatorOptions options;
    // The simulator is given the test's own authority for client certificates, the one that signs
    // the certificate in empresa.pfx.
    options.client_ca_pem = pki_->ca().CertPem();
    esocial_ = std::make_unique<testing::EsocialSimulator>(options);
    // The address table in the data folder sends the eSocial checks to the local simulator.
    testing::WriteFile(work_.path() / "dados" / "eSocialServicos.ini", esocial_->ServicosIni());
    hr_ = std::make_unique<testing::HrSimulator>(
        nlohmann::json{{"auth", {{"token", testing::TokenForSlug("acme")}, {"tenant_id", "acme"}}},
                       {"lotes", nlohmann::json::array()}});
    // ORVO_CA_FILE takes a single file, and each simulator has its own authority, so the two are
    // joined. The cases that pass only one of them depend on this difference.
    testing::WriteFile(work_.path() / "cas.pem",
                       testing::ReadFile(hr_->ca_file()) + testing::ReadFile(esocial_->ca_file()));
    fs::create_directories(home_);
  }

  // Agente runs the built executable with the healthy set-up and nothing of
  // the machine's own user set-up; env changes it (empty value: unset).
  RunResult Agente(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    RunOptions o;
    o.args = args;
    // Relative arguments resolve against the work folder: "--perfil-chromium perfil" means the
    // folder "perfil" inside it.
    o.cwd = work_.str();
    o.env = {{"HOME", home_.string()},
             {"ORVO_SETTINGS", (work_.path() / "sem-configuracao.json").string()},
             {"ORVO_DATA_DIR", (work_.path() / "dados").string()},
             {"ORVO_PKCS12_DIR", (work_.path() / "pfx").string()},
             {"ORVO_PKCS11_MODULES", "none"},
             {"ORVO_NSS_DB", "none"},
             {"ORVO_ASKPASS", (work_.path() / "askpass.sh").string()},
             {"ORVO_HR_URL", hr_->url()},
             {"ORVO_CA_FILE", (work_.path() / "cas.pem").string()},
             {"ORVO_EXTENSION_IDS", kChromeId + std::string(":agente@orvo.example")}};
    // Without the XDG variables the user's folders fall below HOME, where schemas_usuario_ and
    // ManifestoChromium expect them. A proxy variable left over from the machine could divert the
    // connections to the simulators.
    o.unset_env = {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "ORVO_STATE_DIR",
                   "ORVO_DOCS_DIR",   "ORVO_LOG_DIR",   "ORVO_PROXY",    "https_proxy",    "HTTPS_PROXY",
                   "http_proxy",      "all_proxy",      "ALL_PROXY"};
    // Comes after both lists so that a case can override either, as when XDG_DATA_HOME, removed
    // above, is set by a case.
    o.Overlay(env);
    o.timeout = std::chrono::seconds(120);
    return testing::Run(testing::HostBinary(), o);
  }

  void Instalar() {
    const RunResult r = Agente({"instalar"});
    // A failed ASSERT returns from this function only; the calling test goes on, with the failure
    // recorded.
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  fs::path ManifestoChromium() const {
    return home_ / ".config" / "chromium" / "NativeMessagingHosts" / "native.app.orvo.json";
  }

  static testing::TestPki* pki_;
  // Members are initialised in the order of declaration, so work_ must stay above home_, and home_
  // above schemas_usuario_. Destruction runs the other way, which ends the simulators before the
  // folder is removed.
  TempDir work_;
  fs::path home_ = work_.path() / "home";
  fs::path schemas_ = work_.path() / "dados" / "Schemas";
  fs::path schemas_usuario_ = home_ / ".local" / "share" / "native.app.orvo" / "Schemas";
  std::unique_ptr<testing::TestCert> cert_;
  std::unique_ptr<testing::EsocialSimulator> esocial_;
  std::unique_ptr<testing::HrSimulator> hr_;
};

testing::TestPki* DoctorTest::pki_ = nullptr;

// Todos is the count doctor gives for a complete layout.
std::string Todos(std::string_view versao) {
  // If TiposEnviados gave 40 entries, the text would begin with "40 de 40".
  const std::string n = std::to_string(TiposEnviados(versao).size());
  return n + " de " + n + " tipos de evento com schema";
}

// Assunto names a line as the cases do: the eSocial host without its port,
// a profile without its folder, the PKCS#12 folder without its path.
std::string Assunto(const std::string& linha) {
  if (linha.rfind("eSocial 127.0.0.1:", 0) == 0) return "eSocial";
  if (linha.rfind("Navegador: Chromium (perfil ", 0) == 0) return "Navegador: Chromium (perfil)";
  if (linha.rfind("Arquivos PKCS#12 ", 0) == 0) return "Arquivos PKCS#12";
  return linha;
}

TEST_F(DoctorTest, HealthySetUpPassesEveryCheck) {
  Instalar();
  const RunResult r = Agente({"doctor"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const Tabela t = LerTabela(r.out);
  // With the failures and warnings empty and the OK set compared in full below, both a missing
  // subject and an unexpected one fail the test.
  EXPECT_EQ(t.Com("FALHA"), std::set<std::string>{}) << r.out;
  EXPECT_EQ(t.Com("AVISO"), std::set<std::string>{}) << r.out;
  // Subjects are compared here as printed, with path and port, without passing through Assunto.
  const std::string pkcs12 = "Arquivos PKCS#12 " + (work_.path() / "pfx").string();
  const std::string esocial = "eSocial 127.0.0.1:" + std::to_string(esocial_->port());
  const std::set<std::string> esperados = {"Configurações",
                                           "Programa",
                                           "Pasta Docs",
                                           "Log",
                                           "Pasta de estado",
                                           "Schemas do lote",
                                           "Schemas v_S_01_02_00",
                                           "Schemas v_S_01_03_00",
                                           "Tabela de endereços do eSocial",
                                           pkcs12,
                                           "Servidor de RH",
                                           esocial,
                                           "Navegador: Google Chrome",
                                           "Navegador: Chromium",
                                           "Navegador: Microsoft Edge",
                                           "Navegador: Firefox"};
  EXPECT_EQ(t.Com("OK"), esperados) << r.out;
  EXPECT_NE(r.out.find("Tudo certo."), std::string::npos);

  // The 42 spaces are the indent of a continuation line in the printed table, so a change of its
  // column widths has to be made here too. The Chromium and Firefox entries show that each browser
  // gets the kind of extension id it uses.
  const std::map<std::string, std::string> kTrechos = {
      {"Servidor de RH", hr_->url() + ": alcançável, TLS verificado"},
      {esocial, "alcançável, TLS verificado; o servidor exige certificado de cliente"},
      {"Tabela de endereços do eSocial", "arquivo " + (work_.path() / "dados" / "eSocialServicos.ini").string()},
      {"Schemas do lote", schemas_.string() + ": 2 de 2 presentes"},
      {"Schemas v_S_01_02_00", Todos("v_S_01_02_00") + "\n" + std::string(42, ' ') + "em " + schemas_.string()},
      {"Schemas v_S_01_03_00", Todos("v_S_01_03_00") + "\n" + std::string(42, ' ') + "em " + schemas_usuario_.string()},
      {pkcs12, "EMPRESA X LTDA:11222333000181"},
      {"Pasta Docs", (work_.path() / "dados" / "Docs").string()},
      {"Navegador: Chromium", "extensões: " + std::string(kChromeId)},
      {"Navegador: Firefox", "extensões: agente@orvo.example"},
  };
  for (const auto& [assunto, trecho] : kTrechos) {
    SCOPED_TRACE(assunto);
    EXPECT_NE(t.texto.at(assunto).find(trecho), std::string::npos) << t.texto.at(assunto);
  }
}

// One way to break the healthy set-up, and what doctor must then say.
struct Quebra {
  const char* nome;
  // Prepara changes the set-up (after `instalar`, unless sem_instalar) and
  // returns the environment changes for doctor.
  std::function<std::map<std::string, std::string>(DoctorTest&)> prepara;
  std::set<std::string> falhas;  // subjects that fail (Assunto form); exactly these
  // When falhas is empty, this names a subject with a warning or an OK status, and its lines are
  // searched in the same way.
  std::string assunto;           // a failing subject whose lines hold `trecho`
  std::string trecho;
  // The defaults let an entry stop at trecho. Entries that differ give the values in place or set
  // them through q.back() right after the push.
  std::vector<std::string> args = {"doctor"};
  std::set<std::string> avisos = {};
  bool sem_instalar = false;
};

// ManifestoChromium replaces the Chromium manifest with text built around
// this executable's path and a valid origin.
std::function<std::map<std::string, std::string>(DoctorTest&)> ManifestoChromium(const std::string& path,
                                                                                 const std::string& origem,
                                                                                 const std::string& nome = "") {
  // The captures are copies because the returned function runs long after these parameters are
  // gone.
  return [=](DoctorTest& t) {
    // An empty path stands for the built executable in its canonical form, which is absolute. It
    // is worked out when the case runs, not when the list is built.
    const std::string exe = path.empty() ? fs::canonical(testing::HostBinary()).string() : path;
    // The name "{" is a marker: the file then holds that one character, which is JSON cut short.
    // An empty name gives the right one, "native.app.orvo".
    const std::string texto = nome == "{" ? "{"
                                          : nlohmann::json{{"name", nome.empty() ? "native.app.orvo" : nome},
                                                           {"description", "Agente"},
                                                           {"path", exe},
                                                           {"type", "stdio"},
                                                           {"allowed_origins", {origem}}}
                                                .dump();
    // Overwrites the file that `instalar` wrote, so it has to run afterwards. The member function
    // of the fixture gives the path here, not the free function of the same name.
    TempDir::WriteTo(t.ManifestoChromium(), texto);
    return std::map<std::string, std::string>{};
  };
}

const std::string kOrigem = std::string("chrome-extension://") + kChromeId + "/";

// Each entry gives name, change, failing subjects, subject to search and text to find, in the
// order of the fields of Quebra. The changes are only stored here; they run inside the test that
// receives the entry.
std::vector<Quebra> Quebras() {
  std::vector<Quebra> q;
  q.push_back({"SchemasAusentes",
               [](DoctorTest& t) {
                 // The two event schemas make the S-1.2 layout incomplete, and the batch schema
                 // makes a second subject fail. The expected text lists S-1298 before S-2200,
                 // although their files are removed in the opposite order.
                 fs::remove(t.schemas_ / "evtAdmissao-v_S_01_02_00.xsd");
                 fs::remove(t.schemas_ / "evtReabreEvPer-v_S_01_02_00.xsd");
                 fs::remove(t.schemas_ / "EnvioLoteEventos-v1_1_1.xsd");
                 return std::map<std::string, std::string>{};
               },
               {"Schemas do lote", "Schemas v_S_01_02_00"},
               "Schemas v_S_01_02_00",
               "sem schema: S-1298 S-2200"});
  // A layout not installed at all while another is complete: a warning.
  q.push_back({"LeiauteAusente",
               [](DoctorTest& t) {
                 // S-1.2 stays complete, so events can still be signed in one layout and the exit
                 // status is 0.
                 fs::remove_all(t.schemas_usuario_ / "v_S_01_03_00");
                 return std::map<std::string, std::string>{};
               },
               {},
               "Schemas v_S_01_03_00",
               "nenhum schema encontrado em ",
               {"doctor"},
               {"Schemas v_S_01_03_00"}});
  // Neither layout complete: the missing one fails as well.
  q.push_back({"NenhumLeiauteCompleto",
               [](DoctorTest& t) {
                 fs::remove_all(t.schemas_usuario_ / "v_S_01_03_00");
                 // One missing file is enough to make S-1.2 incomplete. With no complete layout
                 // left, the absent S-1.3 counts as a failure where the case above had a warning.
                 fs::remove(t.schemas_ / "evtDeslig-v_S_01_02_00.xsd");
                 return std::map<std::string, std::string>{};
               },
               {"Schemas v_S_01_02_00", "Schemas v_S_01_03_00"},
               "Schemas v_S_01_03_00",
               "eventos deste leiaute não serão assinados"});
  q.push_back({"DocsConfiguradaEhArquivo",
               [](DoctorTest& t) {
                 // A plain file in the folder's place blocks it for every user, root included,
                 // which taking away write permission would not do.
                 const fs::path arquivo = t.work_.Write("docs-arquivo", "não é pasta");
                 return std::map<std::string, std::string>{{"ORVO_DOCS_DIR", arquivo.string()}};
               },
               {"Pasta Docs"},
               "Pasta Docs",
               "docs-arquivo existe e não é uma pasta"});
  q.push_back({"DocsDoProgramaEDadosDoUsuarioSaoArquivos",
               [](DoctorTest& t) {
                 // Both places are blocked, the program's Docs and the user's data folder; with
                 // one of them usable there would be no failure to report.
                 t.work_.Write("dados/Docs", "não é pasta");
                 const fs::path dados = t.work_.Write("dados-do-usuario", "não é pasta");
                 return std::map<std::string, std::string>{{"XDG_DATA_HOME", dados.string()}};
               },
               // The user's data folder holds the S-1.3 schemas too.
               {"Pasta Docs"},
               "Pasta Docs",
               "nenhuma pasta gravável",
               {"doctor"},
               {"Schemas v_S_01_03_00"}});
  q.push_back({"LogSemPastaGravavel",
               [](DoctorTest& t) {
                 const fs::path arquivo = t.work_.Write("log-arquivo", "não é pasta");
                 return std::map<std::string, std::string>{{"ORVO_LOG_DIR", arquivo.string()}};
               },
               {"Log"},
               "Log",
               "não pode ser gravado em nenhuma pasta"});
  q.push_back({"RhInalcancavel",
               [](DoctorTest&) {
                 // FreePort is called when the case runs, so the port is chosen just before
                 // `doctor` tries to connect to it.
                 return std::map<std::string, std::string>{
                     {"ORVO_HR_URL", "https://127.0.0.1:" + std::to_string(FreePort()) + "/empresa"}};
               },
               {"Servidor de RH"},
               "Servidor de RH",
               "conexão recusada"});
  q.push_back({"RhNaoConfigurado",
               [](DoctorTest&) {
                 // An empty value removes the variable that Agente sets by default.
                 return std::map<std::string, std::string>{{"ORVO_HR_URL", ""}};
               },
               {"Servidor de RH"},
               "Servidor de RH",
               "Endereço do servidor de RH não configurado"});
  q.push_back({"EsocialNaoConfiavel",
               [](DoctorTest& t) {
                 // The HR back-end is still verified with this bundle, so eSocial has to be the
                 // only failure.
                 return std::map<std::string, std::string>{{"ORVO_CA_FILE", t.hr_->ca_file()}};
               },
               {"eSocial"},
               "eSocial",
               "autoridade não confiável"});
  // A hashed trust folder in SSL_CERT_DIR that vouches for the HR back-end
  // and not for eSocial, with no extra bundle; then with eSocial's authority
  // in the extra bundle, added on top of the folder.
  q.push_back({"EsocialForaDaPastaDeConfianca",
               [](DoctorTest& t) {
                 // The empty ORVO_CA_FILE leaves the folder as the place where the HR authority is
                 // found.
                 testing::MakeHashedTrustFolder(t.work_.path() / "confianca", {testing::ReadFile(t.hr_->ca_file())});
                 return std::map<std::string, std::string>{{"ORVO_CA_FILE", ""},
                                                           {"SSL_CERT_DIR", (t.work_.path() / "confianca").string()}};
               },
               {"eSocial"},
               "eSocial",
               "autoridade não confiável"});
  q.push_back({"PastaDeConfiancaComOrvoCaFile",
               [](DoctorTest& t) {
                 // The same folder as above, now with eSocial's authority in the bundle. No
                 // failure is expected, and the HR line is the one searched: it would fail if the
                 // bundle replaced the folder instead of adding to it.
                 testing::MakeHashedTrustFolder(t.work_.path() / "confianca", {testing::ReadFile(t.hr_->ca_file())});
                 return std::map<std::string, std::string>{{"ORVO_CA_FILE", t.esocial_->ca_file()},
                                                           {"SSL_CERT_DIR", (t.work_.path() / "confianca").string()}};
               },
               {},
               "Servidor de RH",
               "alcançável, TLS verificado"});
  q.push_back({"ManifestoComCaminhoRelativo",
               ManifestoChromium("native.app.orvo", kOrigem),
               {"Navegador: Chromium"},
               "Navegador: Chromium",
               "\"path\" não é um caminho absoluto: native.app.orvo"});
  // Cuts the last character of kOrigem, the "/", and leaves the rest of the manifest valid.
  q.push_back({"OrigemSemBarraFinal",
               ManifestoChromium("", kOrigem.substr(0, kOrigem.size() - 1)),
               {"Navegador: Chromium"},
               "Navegador: Chromium",
               "deve terminar com \"/\""});
  q.push_back({"OrigemComCuringa",
               ManifestoChromium("", "chrome-extension://*/"),
               {"Navegador: Chromium"},
               "Navegador: Chromium",
               "origem com curinga não é aceita"});
  // The origin is not used here, because the marker "{" replaces the whole text.
  q.push_back({"JsonInvalido",
               ManifestoChromium("", kOrigem, "{"),
               {"Navegador: Chromium"},
               "Navegador: Chromium",
               "JSON inválido"});
  q.push_back({"NomeDiferente",
               ManifestoChromium("", kOrigem, "outro.host"),
               {"Navegador: Chromium"},
               "Navegador: Chromium",
               "\"name\" é \"outro.host\", deve ser \"native.app.orvo\""});
  q.push_back({"ProgramaNaoExecutavel",
               [](DoctorTest& t) {
                 // Write is used and not WriteScript, so the file exists at an absolute path but
                 // has no execute permission.
                 const fs::path texto = t.work_.Write("nao-executavel", "#!/bin/sh\n");
                 // The path is known only once the fixture exists, so the manifest function is
                 // built inside the change and called at once.
                 return ManifestoChromium(texto.string(), kOrigem)(t);
               },
               {"Navegador: Chromium"},
               "Navegador: Chromium",
               "não é executável"});
  q.push_back({"ArquivoComNomeErrado",
               [](DoctorTest& t) {
                 // The content stays valid and only the file name is wrong, which separates this
                 // case from a manifest that is absent.
                 fs::rename(t.ManifestoChromium(), t.ManifestoChromium().parent_path() / "orvo.json");
                 return std::map<std::string, std::string>{};
               },
               {"Navegador: Chromium"},
               "Navegador: Chromium",
               "manifesto com nome errado"});
  q.push_back({"PerfilSemManifesto",
               [](DoctorTest&) { return std::map<std::string, std::string>{}; },
               {"Navegador: Chromium (perfil)"},
               "Navegador: Chromium (perfil)",
               "manifesto ausente"});
  // The profile was not given to `instalar`, so its manifest is absent while those of the other
  // browsers are in order.
  q.back().args = {"doctor", "--perfil-chromium", "perfil"};
  q.push_back({"ManifestoDeOutroPrograma",
               ManifestoChromium("/bin/true", kOrigem),
               {},
               "Navegador: Chromium",
               "abre outro programa: /bin/true"});
  // /bin/true is an absolute path to an executable, so the manifest is well formed and the result
  // is a warning.
  q.back().avisos = {"Navegador: Chromium"};
  q.push_back({"ExtensoesDiferentesDaConfiguracao",
               [](DoctorTest&) {
                 return std::map<std::string, std::string>{
                     {"ORVO_EXTENSION_IDS", "ponmlkjihgfedcbaponmlkjihgfedcba:agente@orvo.example"}};
               },
               {},
               "Navegador: Microsoft Edge",
               "diferem de ORVO_EXTENSION_IDS (ponmlkjihgfedcbaponmlkjihgfedcba)"});
  // `instalar` ran with the usual ids and only `doctor` sees the changed ones. The Firefox id is
  // the same in both, so Firefox gets no warning.
  q.back().avisos = {"Navegador: Google Chrome", "Navegador: Chromium", "Navegador: Microsoft Edge"};
  q.push_back({"PerfilRegistradoApagado",
               [](DoctorTest& t) {
                 // A second `instalar` registers the profile, and its folder is then deleted. The
                 // registration outlives the folder, and `doctor` has to report it as a warning.
                 const RunResult r = t.Agente({"instalar", "--perfil-chromium", "perfil"});
                 EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
                 fs::remove_all(t.work_.path() / "perfil");
                 return std::map<std::string, std::string>{};
               },
               {},
               "Navegador: Chromium (perfil)",
               "o perfil registrado não existe mais"});
  q.back().avisos = {"Navegador: Chromium (perfil)"};
  q.push_back({"NadaRegistrado",
               [](DoctorTest&) { return std::map<std::string, std::string>{}; },
               {"Navegadores"},
               "Navegadores",
               "nenhum navegador tem o manifesto do agente"});
  // With no manifest at all, each browser gets a warning and the failure falls on the common
  // subject "Navegadores".
  q.back().sem_instalar = true;
  q.back().avisos = {"Navegador: Google Chrome", "Navegador: Chromium", "Navegador: Microsoft Edge",
                     "Navegador: Firefox"};
  q.push_back({"CertificadoPertoDeVencer",
               [](DoctorTest& t) {
                 testing::CertRequest pedido;
                 pedido.cn = "EMPRESA VENCENDO LTDA:99888777000166";
                 // Counted in seconds from the time of issue: 10 * 86400 = 864000, ten days. The
                 // healthy certificate stays in the folder, so this one brings only a warning.
                 pedido.not_after = 10L * 86400;
                 const testing::TestCert cert = DoctorTest::pki_->Issue(pedido);
                 testing::WriteFile(t.work_.path() / "pfx" / "vencendo.pfx", DoctorTest::pki_->Pkcs12(cert, ""));
                 return std::map<std::string, std::string>{};
               },
               {},
               "Certificado EMPRESA VENCENDO LTDA:99888777000166",
               "vence em "});
  q.back().avisos = {"Certificado EMPRESA VENCENDO LTDA:99888777000166"};
  // Every command refuses an expired certificate: with no other, nothing
  // can be signed.
  q.push_back({"SoCertificadoVencido",
               [](DoctorTest& t) {
                 testing::CertRequest pedido;
                 pedido.cn = "EMPRESA VENCIDA LTDA:99888777000166";
                 // Valid from 30 days ago until one day ago, so the certificate has already
                 // expired when `doctor` reads it.
                 pedido.not_before = -30L * 86400;
                 pedido.not_after = -86400;
                 // Replaces the healthy empresa.pfx, which leaves no valid certificate. Written
                 // beside it, this one would not be the only one found.
                 testing::WriteFile(t.work_.path() / "pfx" / "empresa.pfx",
                                    DoctorTest::pki_->Pkcs12(DoctorTest::pki_->Issue(pedido), ""));
                 return std::map<std::string, std::string>{};
               },
               {"Certificados"},
               "Certificados",
               "o único certificado encontrado está vencido"});
  q.back().avisos = {"Certificado EMPRESA VENCIDA LTDA:99888777000166"};
  q.push_back({"SerieConfiguradaVencida",
               [](DoctorTest& t) {
                 testing::CertRequest pedido;
                 pedido.cn = "EMPRESA VENCIDA LTDA:99888777000166";
                 pedido.serial_hex = "0F0F";
                 pedido.not_before = -30L * 86400;
                 pedido.not_after = -86400;
                 testing::WriteFile(t.work_.path() / "pfx" / "vencido.pfx",
                                    DoctorTest::pki_->Pkcs12(DoctorTest::pki_->Issue(pedido), ""));
                 // Lower case and a space on purpose: "0f 0f" has to match the serial 0F0F. The
                 // valid certificate is still in the folder, yet the configured serial alone
                 // decides, so the check fails.
                 return std::map<std::string, std::string>{{"ORVO_CERT_SERIAL", "0f 0f"}};
               },
               {"Certificado de ORVO_CERT_SERIAL"},
               "Certificado de ORVO_CERT_SERIAL",
               "vencido em "});
  // The expired certificate also keeps its own warning, beside the failure of the configured
  // serial.
  q.back().avisos = {"Certificado EMPRESA VENCIDA LTDA:99888777000166"};
  q.push_back({"SerieConfiguradaAusente",
               [](DoctorTest&) {
                 // No certificate has this serial. The valid one in the folder does not make up
                 // for it.
                 return std::map<std::string, std::string>{{"ORVO_CERT_SERIAL", "0BAD"}};
               },
               {"Certificado de ORVO_CERT_SERIAL"},
               "Certificado de ORVO_CERT_SERIAL",
               "0BAD não foi encontrado"});
  // A file that needs its password is not opened by doctor.
  q.push_back({"ArquivoComSenhaNaoLido",
               [](DoctorTest& t) {
                 // The same certificate now needs a password, so `doctor` has to name the file as
                 // unread, with neither a failure nor a warning.
                 testing::WriteFile(t.work_.path() / "pfx" / "empresa.pfx", DoctorTest::pki_->Pkcs12(*t.cert_, kSenha));
                 fs::remove(t.work_.path() / "askpass.sh");  // would fail doctor if asked
                 return std::map<std::string, std::string>{};
               },
               {},
               "Arquivos PKCS#12",
               "empresa.pfx (protegido por senha: é lido quando escolhido no seletor)"});
  return q;
}

class DoctorQuebradoTest : public DoctorTest, public ::testing::WithParamInterface<Quebra> {};

TEST_P(DoctorQuebradoTest, NamesExactlyWhatBroke) {
  const Quebra& q = GetParam();
  // `instalar` goes first because several changes overwrite or rename the manifest it writes.
  if (!q.sem_instalar) Instalar();
  const std::map<std::string, std::string> env = q.prepara(*this);
  const RunResult r = Agente(q.args, env);
  // Warnings alone leave the exit status at 0; a single failure makes it 1.
  EXPECT_EQ(r.exit_code, q.falhas.empty() ? 0 : 1) << r.out << r.err;
  const Tabela t = LerTabela(r.out);
  std::set<std::string> falhas;
  std::set<std::string> avisos;
  std::map<std::string, std::string> texto;
  for (const auto& [assunto, situacao] : t.situacao) {
    if (situacao == "FALHA") falhas.insert(Assunto(assunto));
    if (situacao == "AVISO") avisos.insert(Assunto(assunto));
    // Appends, because two printed subjects, such as two Chromium profiles, can shorten to the
    // same name.
    texto[Assunto(assunto)] += t.texto.at(assunto);
  }
  EXPECT_EQ(falhas, q.falhas) << r.out;
  EXPECT_EQ(avisos, q.avisos) << r.out;
  // For an absent subject the index gives an empty text, so the check fails and prints the output
  // instead of throwing.
  EXPECT_NE(texto[q.assunto].find(q.trecho), std::string::npos) << r.out;
  if (!q.falhas.empty()) {
    // A failure must also tell the user what to do; warnings are not held to this.
    EXPECT_NE(texto[q.assunto].find("o que fazer: "), std::string::npos) << r.out;
  }
}

// nome becomes part of the test's name, so it has to be unique in the list and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Quebras, DoctorQuebradoTest, ::testing::ValuesIn(Quebras()),
                         [](const ::testing::TestParamInfo<Quebra>& caso) { return std::string(caso.param.nome); });

TEST_F(DoctorTest, BrokenSettingsFileIsNamed) {
  // JSON cut off after the colon. `instalar` is not run here, and its absence also gives status 1,
  // so the checks below look at the settings subject by name.
  const fs::path arquivo = work_.Write("configuracao.json", "{\"ORVO_HR_URL\": ");
  const RunResult r = Agente({"doctor"}, {{"ORVO_SETTINGS", arquivo.string()}});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  const Tabela t = LerTabela(r.out);
  // Fatal, because the at() calls that follow throw when the subject is absent.
  ASSERT_EQ(t.situacao.count("Configurações"), 1u) << r.out;
  EXPECT_EQ(t.situacao.at("Configurações"), "FALHA");
  EXPECT_NE(t.texto.at("Configurações").find("Arquivo de configuração inválido " + arquivo.string()), std::string::npos)
      << r.out;
}

// Needs no fixture: the argument is refused with status 2, so no simulator, certificate or folder
// has to exist.
TEST(DoctorUsoTest, UnknownArgumentIsAUsageError) {
  RunOptions o;
  o.args = {"doctor", "--tudo"};
  const RunResult r = testing::Run(testing::HostBinary(), o);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("uso: native.app.orvo doctor"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orvo
