// DocSSL's XML side: choosing the signer, the declaration kept by Assinar,
// the AntesDeAssinar hook, and Validar's answers and messages.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "security/doc_ssl.h"
#include "security/xml_sign_class.h"
#include "security/xml_sign_fixture.h"
#include "support/temp_dir.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;
using testing::Contar;
using testing::Fixture;
using testing::MensagemDe;
using testing::TempDir;
using testing::Trocar;

// Each test gets its own DocSSL and temporary folder, while the certificate behind pki_ is shared
// by the suite. A hook or setting left on ssl_ therefore ends with its test, and a test may edit
// its copy of the schemas.
class DocSSLXmlTest : public testing::TesteComPki {
 protected:
  void SetUp() override {
    ssl_ = pki_->NovoDocSSL();
    schema_ = (testing::CriarPastaSchemas(dir_.path() / "Schemas") / testing::kSchemaS1000).string();
    evento_ = Fixture("evento_s1000.xml");
  }

  // With "ID" as the attribute name the signature's reference comes out as URI="", the whole
  // document. Passing "Id" would make it point at the event element by its identifier.
  std::string Assinar(const std::string& xml) {
    return ssl_->Assinar(xml, "eSocial", "evtInfoEmpregador", "", "", "", "ID", "");
  }

  std::unique_ptr<DocSSL> ssl_;
  TempDir dir_;
  std::string schema_;
  std::string evento_;
};

TEST_F(DocSSLXmlTest, SignerChoice) {
  // A local object is needed because ssl_ already has a signer chosen by NovoDocSSL, so it could
  // not show the xsNone answers.
  DocSSL ssl;
  EXPECT_EQ(ssl.GetSSLXmlSignLib(), DocSSL::SSLXmlSignLib::xsNone);
  EXPECT_EQ(MensagemDe([&] { ssl.Assinar(evento_, "eSocial", "evtInfoEmpregador", "", "", "", "ID", ""); }),
            "DocSSLXmlSignClass.Assinar, não implementado");
  std::string erro;
  EXPECT_EQ(MensagemDe([&] { ssl.Validar(evento_, schema_, erro); }),
            "\"Validar\" não suportado em: DocSSLXmlSignClass");

  ssl.SetSSLXmlSignLib(DocSSL::SSLXmlSignLib::xsLibXml2);
  // The address is kept so that the check after the second, equal setting can tell the same signer
  // from a new one of the same class.
  DocSSLXmlSignClass* signer = &ssl.SSLXmlSignClass();
  EXPECT_EQ(signer->ClassName(), "DocSSLXmlSignLibXml2");
  ssl.SetSSLXmlSignLib(DocSSL::SSLXmlSignLib::xsLibXml2);
  EXPECT_EQ(&ssl.SSLXmlSignClass(), signer) << "an equal value must keep the signer";

  // A refused choice must raise and still leave the earlier signer selected, so the getter is read
  // after each failure.
  for (DocSSL::SSLXmlSignLib lib :
       {DocSSL::SSLXmlSignLib::xsXmlSec, DocSSL::SSLXmlSignLib::xsMsXml, DocSSL::SSLXmlSignLib::xsMsXmlCapicom}) {
    EXPECT_TRUE(MensagemDe([&] { ssl.SetSSLXmlSignLib(lib); }).ends_with("não suportado em: DocSSL"));
    EXPECT_EQ(ssl.GetSSLXmlSignLib(), DocSSL::SSLXmlSignLib::xsLibXml2);
  }
}

TEST_F(DocSSLXmlTest, AntesDeAssinarReplacesTheSignerOnlyWhenItChangesTheText) {
  const std::string declaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  std::vector<std::string> argumentos;
  // The hook receives the text by reference plus five of the other arguments. The attribute name
  // "ID" is not among them: the last value it sees is the empty id.
  ssl_->SetAntesDeAssinar([&](std::string& xml, const std::string& doc, const std::string& inf, const std::string& node,
                              const std::string& ns, const std::string& id) {
    argumentos = {doc, inf, node, ns, id};
    if (xml.find("trocar") != std::string::npos) xml = "<eSocial>pronto</eSocial>";
  });

  // Unchanged copy: the signer runs.
  const std::string assinado = Assinar(declaracao + evento_);
  EXPECT_NE(assinado.find("</Signature>"), std::string::npos);
  EXPECT_EQ(argumentos, (std::vector<std::string>{"eSocial", "evtInfoEmpregador", "", "", ""}));

  // Changed copy: it is the result, and the UTF-8 declaration is put back.
  EXPECT_EQ(Assinar(declaracao + "<eSocial>trocar</eSocial>"), declaracao + "<eSocial>pronto</eSocial>");
  EXPECT_EQ(Assinar("<eSocial>trocar</eSocial>"), "<eSocial>pronto</eSocial>");
}

TEST_F(DocSSLXmlTest, ValidarAnswersAndMessages) {
  const std::string assinado = Assinar(evento_);
  // The leftover text shows that a successful validation clears the message instead of leaving the
  // caller's old one.
  std::string erro = "sobra";
  EXPECT_TRUE(ssl_->Validar(assinado, schema_, erro));
  EXPECT_EQ(erro, "");

  struct Caso {
    const char* nome;
    std::string xml;
    std::string inicio_da_mensagem;
  };
  // The first case is compared almost in full, the others by their beginning. Changing tpAmb to 7
  // also breaks the digest of the signed text, yet the answer expected is the schema's own error.
  const std::vector<Caso> casos = {
      {"unsigned event", evento_,
       " --> 1871 - Element '{" + std::string(testing::kNsS1000) +
           "}eSocial': Missing child element(s). Expected is ( {http://www.w3.org/2000/09/xmldsig#}Signature ).\n"},
      {"value outside its type", Trocar(assinado, "<tpAmb>1</tpAmb>", "<tpAmb>7</tpAmb>"), " --> 1840 - Element '{"},
      {"not XML", "<eSocial>", "Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> "},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    EXPECT_FALSE(ssl_->Validar(c.xml, schema_, erro));
    EXPECT_TRUE(erro.starts_with(c.inicio_da_mensagem)) << erro;
  }

  // A missing or unnamed schema is not an invalid document: it raises an exception, where the
  // cases above return false and fill erro.
  const std::string ausente = (dir_.path() / "Schemas" / "evtNada-v_S_01_02_00.xsd").string();
  EXPECT_EQ(MensagemDe([&] { ssl_->Validar(assinado, ausente, erro); }),
            "Arquivo \r\n" + ausente + "\r\nNão encontrado");
  EXPECT_EQ(MensagemDe([&] { ssl_->Validar(assinado, "", erro); }), "Arquivo de Schema não especificado");
}

TEST_F(DocSSLXmlTest, ValidarNeverReadsAnExternalEntityOfTheDocument) {
  const std::string segredo = "segredo-que-nao-pode-vazar";
  // The generic form has forward slashes on Windows too, so the path can stand in the entity's
  // SYSTEM identifier.
  const std::string arquivo = dir_.Write("segredo.txt", segredo).generic_string();
  // The DOCTYPE can go in front only because the signed event has no XML declaration, which would
  // have to come first.
  const std::string xml = "<!DOCTYPE eSocial [<!ENTITY x SYSTEM \"" + arquivo + "\">]>" +
                          Trocar(Assinar(evento_), "<verProc>orvo-1.5</verProc>", "<verProc>&x;</verProc>");
  std::string erro;
  EXPECT_FALSE(ssl_->Validar(xml, schema_, erro));
  EXPECT_TRUE(erro.starts_with("Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> 1549 - ")) << erro;
  EXPECT_EQ(erro.find(segredo), std::string::npos);
}

TEST_F(DocSSLXmlTest, ValidarSeesAnEditedSchema) {
  const std::string assinado = Assinar(evento_);
  std::string erro;
  // This first validation must succeed: it brings the unedited schema into the cache, so the later
  // refusal can only come from the edit.
  ASSERT_TRUE(ssl_->Validar(assinado, schema_, erro)) << erro;
  // The deployer replaces the schema: verProc may now hold 3 characters. The
  // process-wide cache looks at the files once a second.
  std::string tipos = testing::ReadFile(fs::path(schema_).parent_path() / "tiposGeral.xsd");
  // The event's verProc is "orvo-1.5", 8 characters: inside the limit of 20, beyond the new limit
  // of 3.
  tipos = Trocar(tipos, "<xs:maxLength value=\"20\"/>", "<xs:maxLength value=\"3\"/>");
  dir_.Write("Schemas/tiposGeral.xsd", tipos);
  const fs::path tipos_path = fs::path(schema_).parent_path() / "tiposGeral.xsd";
  // Moving the time 2 seconds ahead makes the edit show even where file times are too coarse to
  // tell two quick writes apart.
  fs::last_write_time(tipos_path, fs::last_write_time(tipos_path) + std::chrono::seconds(2));
  // 1100 ms is just over the one-second interval; a shorter wait could still get the cached
  // schema's answer.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_FALSE(ssl_->Validar(assinado, schema_, erro));
  EXPECT_NE(erro.find("verProc"), std::string::npos) << erro;
}

}  // namespace
}  // namespace orvo
