/*
 * Supplies the event tests with inputs and outside judges: throwaway or published schemas, event
 * documents, a configured engine, and xmllint and xmlsec1 runs over the results. One PKI and one
 * certificate are shared by a whole suite through static pointers, while files go into the folder
 * of the single test. PrepararEngine ties these together: it writes the certificate file and the
 * schemas first, then points the engine at both. Both checkers return an empty string for success,
 * so a test compares with "" and gets the tool's own text when it fails.
 */
#include "esocial/esocial_fixture.h"

#include "esocial/esocial_engine.h"

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace orvo::testing {
namespace fs = std::filesystem;

void ConfigurarEngineTeste(EsocialEngine& engine, const fs::path& dir, const fs::path& pfx, const std::string& senha,
                           const std::string& id_empregador) {
  ConfiguracoeseSocial& c = engine.Configuracoes();
  c.geral.SetSSLLib(SSLLib::libOpenSSL);
  c.geral.versao_df = VersaoeSocial::veS01_02_00;
  c.geral.id_empregador = id_empregador;
  // The tests look for event files under Docs/<id_empregador>, so the folder per employer has to
  // be on.
  c.arquivos.separar_por_cnpj = true;
  c.arquivos.SetPathSalvar((dir / "Docs").string());
  c.arquivos.SetPathSchemas((dir / "Schemas").string());
  engine.SSL().SetArquivoPFX(pfx.string());
  engine.SSL().SetSenha(senha);
}

// These belong to EngineTeste itself and not to each derived fixture, so suites use the same two
// pointers in turn. They are null outside a running suite.
TestPki* EngineTeste::pki_ = nullptr;
TestCert* EngineTeste::cert_ = nullptr;

void EngineTeste::SetUpTestSuite() {
  pki_ = new TestPki();
  cert_ = new TestCert(pki_->Issue(CertRequest{}));
}

void EngineTeste::TearDownTestSuite() {
  // Reverse order of creation: the certificate goes before the PKI that issued it. The null
  // assignments leave no dangling pointer for the next suite.
  delete cert_;
  delete pki_;
  cert_ = nullptr;
  pki_ = nullptr;
}

void EngineTeste::PrepararEngine(EsocialEngine& engine, const std::vector<std::string>& elementos) {
  // The password here and the one given to the engine below must stay equal, or the engine can't
  // open the file.
  const fs::path pfx = dir_.Write("cert.pfx", pki_->Pkcs12(*cert_, "senha123"));
  CriarSchemasEventos(dir_.path() / "Schemas", elementos);
  ConfigurarEngineTeste(engine, dir_.path(), pfx, "senha123", "11222333");
}

std::string EventoId(const std::string& raiz_cnpj, int sequencia) {
  // The sequence must not be negative. The remainder keeps at most five digits, so the padding
  // below never gets a negative count: 7 gives "00007", and 100007 gives "00007" too. Since the
  // rest of the Id is constant for a root, those two would collide.
  std::string seq = std::to_string(sequencia % 100000);
  seq.insert(0, 5 - seq.size(), '0');
  return "ID1" + raiz_cnpj + "000000" + "20261213120000" + seq;
}

// All three values go in as they are, without escaping, so `conteudo` must be well-formed markup.
// The namespace has to stay equal to the targetNamespace written by CriarSchemasEventos, or
// validation finds no declaration for the root.
std::string EventoXml(const std::string& elemento, const std::string& id, const std::string& conteudo) {
  return "<eSocial xmlns=\"http://www.esocial.gov.br/schema/evt/" + elemento + "/v_S_01_02_00\"><" + elemento +
         " Id=\"" + id + "\"><ideEvento><tpAmb>1</tpAmb></ideEvento>" + conteudo + "</" + elemento + "></eSocial>";
}

void CriarSchemasEventos(const fs::path& folder, const std::vector<std::string>& elementos) {
  fs::create_directories(folder);
  // The generated schemas import this file by its bare name, so it must lie in the same folder.
  fs::copy_file("/usr/share/xml/xmltooling/xmldsig-core-schema.xsd", folder / "xmldsig-core-schema.xsd",
                fs::copy_options::overwrite_existing);
  for (const std::string& e : elementos) {
    const std::string ns = "http://www.esocial.gov.br/schema/evt/" + e + "/v_S_01_02_00";
    // After ideEvento the wildcard takes any elements unchecked, which lets tests put free content
    // into an event. ds:Signature is mandatory, so an event validates only once it is signed. Id
    // is an xs:ID and can't start with a digit; the "ID" prefix satisfies that.
    const std::string xsd =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\""
        " xmlns=\"" +
        ns + "\" targetNamespace=\"" + ns +
        "\" elementFormDefault=\"qualified\">"
        "<xs:import namespace=\"http://www.w3.org/2000/09/xmldsig#\" schemaLocation=\"xmldsig-core-schema.xsd\"/>"
        "<xs:element name=\"eSocial\"><xs:complexType><xs:sequence>"
        "<xs:element name=\"" +
        e +
        "\"><xs:complexType><xs:sequence>"
        "<xs:element name=\"ideEvento\"><xs:complexType><xs:sequence>"
        "<xs:element name=\"tpAmb\" type=\"xs:byte\"/></xs:sequence></xs:complexType></xs:element>"
        "<xs:any processContents=\"skip\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"
        "</xs:sequence><xs:attribute name=\"Id\" type=\"xs:ID\" use=\"required\"/></xs:complexType></xs:element>"
        "<xs:element ref=\"ds:Signature\"/>"
        "</xs:sequence></xs:complexType></xs:element></xs:schema>";
    TempDir::WriteTo(folder / (e + "-v_S_01_02_00.xsd"), xsd);
  }
}

fs::path SchemasOficiais() { return fs::path(SourceDir()) / "tests" / "fixtures" / "esocial-schemas"; }

void CopiarLeiauteOficial(const fs::path& schemas, const std::string& versao, bool nomes_planos) {
  const fs::path destino = nomes_planos ? schemas : schemas / versao;
  fs::create_directories(destino);
  for (const auto& e : fs::directory_iterator(SchemasOficiais() / versao)) {
    const std::string nome = e.path().filename().string();
    const bool evento = nome.starts_with("evt");
    // With flat names evtAdmissao.xsd of v_S_01_03_00 becomes evtAdmissao-v_S_01_03_00.xsd. Files
    // not starting with "evt" keep their names, so copying a second layout flat into the same
    // folder overwrites the first one's tipos.xsd.
    const std::string alvo = evento && nomes_planos ? e.path().stem().string() + "-" + versao + ".xsd" : nome;
    fs::copy_file(e.path(), destino / alvo, fs::copy_options::overwrite_existing);
  }
}

void CopiarSchemaLote(const fs::path& schemas, bool alfanumerico) {
  fs::create_directories(schemas);
  const fs::path origem = alfanumerico ? fs::path(SourceDir()) / "tests" / "fixtures" / "esocial-lote-alfanumerico"
                                       : SchemasOficiais() / "comunicacao";
  for (const char* nome : {"EnvioLoteEventos-v1_1_1.xsd", "xmldsig-core-schema.xsd"}) {
    fs::copy_file(origem / nome, schemas / nome, fs::copy_options::overwrite_existing);
  }
}

std::string EventoOficial(const std::string& elemento, const std::string& versao, const std::string& id,
                          const Empregador& empregador, const std::string& nome, int itens_remuneracao) {
  std::string texto = ReadFile(fs::path(SourceDir()) / "tests" / "fixtures" / "esocial-eventos" / (elemento + ".xml"));
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r')) texto.pop_back();
  std::string itens;
  for (int i = 0; i < itens_remuneracao; ++i) {
    std::string codigo = std::to_string(1000 + i);
    // Codes stay distinct (1000, 1001, ...) while the amounts cycle from 100.50 to 999.50: item
    // 900 is back at 100.50.
    itens += "<itensRemun><codRubr>" + codigo +
             "</codRubr><ideTabRubr>TAB01</ideTabRubr><qtdRubr>1</qtdRubr>"
             "<vrRubr>" +
             std::to_string(100 + i % 900) + ".50</vrRubr><indApurIR>0</indApurIR></itensRemun>";
  }
  // Replacements run in this order over the whole text, with no escaping, so `nome` must already
  // be valid as XML text. Zero items simply empties the {{ITENS}} place.
  const std::pair<std::string, std::string> kTrocas[] = {
      {"{{VERSAO}}", versao},        {"{{ID}}", id},     {"{{RAIZ}}", empregador.raiz},
      {"{{CNPJ}}", empregador.cnpj}, {"{{NOME}}", nome}, {"{{ITENS}}", itens}};
  for (const auto& [marca, valor] : kTrocas) {
    // The search resumes behind the inserted value, so a value holding its own marker can't loop
    // forever.
    for (std::size_t p = texto.find(marca); p != std::string::npos; p = texto.find(marca, p + valor.size())) {
      texto.replace(p, marca.size(), valor);
    }
  }
  return texto;
}

std::string ValidarComXmllint(const std::string& documento, const fs::path& schema) {
  TempDir dir;
  const fs::path arquivo = dir.Write("documento.xml", documento);
  RunOptions o;
  // --nonet keeps xmllint from fetching anything, so the schema's imports must resolve to local
  // files.
  o.args = {"--noout", "--nonet", "--schema", schema.string(), arquivo.string()};
  o.timeout = std::chrono::seconds(120);
  const RunResult r = Run("/usr/bin/xmllint", o);
  if (r.exit_code == 0) return {};
  return "xmllint exit " + std::to_string(r.exit_code) + ": " + r.err;
}

std::string VerificarComXmlsec(const std::string& documento, const std::string& ca_pem) {
  TempDir dir;
  const fs::path doc = dir.Write("assinado.xml", documento);
  const fs::path ca = dir.Write("ca.pem", ca_pem);
  RunOptions o;
  // Only the given CA is named as trusted, so a document signed under another issuer is reported
  // as not verifying.
  o.args = {"--verify", "--trusted-pem", ca.string(), doc.string()};
  RunResult r = Run("/usr/bin/xmlsec1", o);
  return r.exit_code == 0 ? std::string() : "xmlsec1 exit " + std::to_string(r.exit_code) + ": " + r.err;
}

}  // namespace orvo::testing
