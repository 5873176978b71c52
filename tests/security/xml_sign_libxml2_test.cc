/*
 * Signs events through DocSSL with the libxml2 signer and judges the output from several sides:
 * its exact text, the signature as xmlsec1 sees it, and its validity under the event schema. Most
 * tests start from one fixture event and alter a small part of it, so the expected text can be
 * derived from the same fixture. Signing and validating go through the same DocSSL object, and the
 * order of those calls matters where a text is validated right after it was signed. The failure
 * tests compare the message of the exception raised.
 */
#include "security/xml_sign_libxml2.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "security/doc_ssl.h"
#include "security/xml_sign_fixture.h"
#include "support/temp_dir.h"
#include "util/engine_exception.h"

namespace orvo {
namespace {

using testing::Contar;
using testing::Fixture;
using testing::MensagemDe;
using testing::TempDir;
using testing::Trocar;

constexpr const char* kDeclaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The fixture event's Id value. It must stay equal to the one in the file, because a replacement
// below looks for it and fails the test when it is missing.
constexpr const char* kId = "ID1123456780000002024010112000000001";

// The search resumes after the inserted text, so a replacement that contains de is not replaced
// again. In "<a><b>" the pair "><" is found at 2, becomes the 4 characters ">\r\n<", and the next
// search starts at 6. An empty de would match for ever.
std::string TrocarTodos(std::string texto, const std::string& de, const std::string& para) {
  for (size_t pos = texto.find(de); pos != std::string::npos; pos = texto.find(de, pos + para.size())) {
    texto.replace(pos, de.size(), para);
  }
  return texto;
}

// Cuts out the first Signature element so that the rest can be compared with the input. The space
// in "<Signature " keeps SignatureMethod and SignatureValue from matching. Text without a complete
// signature comes back unchanged.
std::string SemAssinatura(std::string xml) {
  const size_t inicio = xml.find("<Signature ");
  const size_t fim = xml.find("</Signature>");
  if (inicio == std::string::npos || fim == std::string::npos) return xml;
  // 12 is the length of "</Signature>", so the end tag goes as well.
  return xml.erase(inicio, fim + 12 - inicio);
}

class XmlSignLibXml2Test : public testing::TesteComPki {
 protected:
  void SetUp() override {
    ssl_ = pki_->NovoDocSSL();
    schemas_ = testing::CriarPastaSchemas(dir_.path() / "Schemas");
    evento_ = Fixture("evento_s1000.xml");
  }

  // The attribute name decides the reference: "ID" gives URI="", and "Id" gives "#" followed by
  // the event's identifier.
  std::string Assinar(const std::string& xml, const std::string& id_attr = "ID") {
    return ssl_->Assinar(xml, "eSocial", "evtInfoEmpregador", "", "", "", id_attr, "");
  }

  void ExpectVerifica(const std::string& assinado, const std::vector<std::string>& extra = {}) {
    pki_->ExpectXmlsec(assinado, extra);
  }

  // The schema requires a Signature element, so this also shows that the signature stands where
  // the schema wants it. On success the message must be empty, not just ignored.
  void ExpectValidoNoSchema(const std::string& assinado) {
    std::string erro;
    EXPECT_TRUE(ssl_->Validar(assinado, (schemas_ / testing::kSchemaS1000).string(), erro)) << erro;
    EXPECT_EQ(erro, "");
  }

  std::unique_ptr<DocSSL> ssl_;
  TempDir dir_;
  std::filesystem::path schemas_;
  std::string evento_;
};

TEST_F(XmlSignLibXml2Test, SignedEventsVerifyAndKeepTheirBytes) {
  const std::string ns = testing::kNsS1000;
  // A well-formed signature with dummy digest and value. The signer has to remove it: the output
  // may hold one signature, and with that taken out nothing but the event is left.
  const std::string assinatura_antiga =
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
      "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod "
      "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/><Reference URI=\"\"><DigestMethod "
      "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>AAAA</DigestValue></Reference>"
      "</SignedInfo><SignatureValue>AAAA</SignatureValue></Signature>";
  struct Caso {
    const char* nome;
    std::string entrada;
    std::string id_attr;
    std::string esperado;  // the output with its Signature element taken out
    // Without a DTD, xmlsec1 does not know that Id is an identifier, so a reference by "#..."
    // cannot be resolved unless this option names the attribute and its element. URI="" needs no
    // option.
    std::vector<std::string> xmlsec;
  };
  // The ISO-8859-1 case holds UTF-8 text: the expected output keeps its accents and drops the
  // declaration, so the declared encoding must not be used to decode it. In the reference case
  // &#231;&#xE3; comes out as çã, while &#10; and &#13; stay references. Attributes keep their
  // order and only the quotes change.
  const std::vector<Caso> casos = {
      {"without declaration", evento_, "ID", evento_, {}},
      {"with UTF-8 declaration", kDeclaracao + evento_, "ID", kDeclaracao + evento_, {}},
      {"declaration of another encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + evento_,
       "ID",
       evento_,
       {}},
      {"xsi and xsd declared before the default namespace",
       Trocar(evento_, "<eSocial xmlns=",
              "<eSocial xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns="),
       "ID",
       Trocar(evento_, "<eSocial xmlns=",
              "<eSocial xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns="),
       {}},
      {"accented text and character references",
       Trocar(evento_, "Padaria Pão de Açúcar Ltda", "Pão &amp; Cia &#231;&#xE3; &lt;1&gt; a&#10;b&#13;c"),
       "ID",
       Trocar(evento_, "Padaria Pão de Açúcar Ltda", "Pão &amp; Cia çã &lt;1&gt; a&#10;b&#13;c"),
       {}},
      {"attributes in non-canonical order",
       Trocar(evento_, "<ideEmpregador>", "<ideEmpregador versao='S-1.2' tipo=\"b\">"),
       "ID",
       Trocar(evento_, "<ideEmpregador>", "<ideEmpregador versao=\"S-1.2\" tipo=\"b\">"),
       {}},
      {"older signature", Trocar(evento_, "</eSocial>", assinatura_antiga + "</eSocial>"), "ID", evento_, {}},
      {"line breaks", TrocarTodos(evento_, "><", ">\r\n<") + "\n", "ID", evento_, {}},
      {"reference by Id", evento_, "Id", evento_, {"--id-attr:Id", ns + ":evtInfoEmpregador"}},
      {"larger event", Fixture("evento_s1000_2kb.xml"), "ID", Fixture("evento_s1000_2kb.xml"), {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string assinado = Assinar(c.entrada, c.id_attr);
    // Raw line breaks are ruled out in each case, even where the content has some, because those
    // stay written as &#10; and &#13;.
    EXPECT_EQ(assinado.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(Contar(assinado, "</Signature>"), 1u);
    EXPECT_EQ(SemAssinatura(assinado), c.esperado);
    EXPECT_NE(assinado.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">"), std::string::npos);
    EXPECT_NE(assinado.find("</Signature></eSocial>"), std::string::npos) << "not the root's last child";
    // The text checks above show that the content was kept; only an independent verifier can show
    // that the digest and signature values match it.
    ExpectVerifica(assinado, c.xmlsec);
    ExpectValidoNoSchema(assinado);
  }
}

TEST_F(XmlSignLibXml2Test, WhatTheSignatureInheritsWhereItGoesIsSigned) {
  // Inclusive canonical forms carry every namespace in scope and the xml:
  // attributes of the ancestors; the reference is read as attribute text.
  struct Caso {
    const char* nome;
    std::string entrada;
    std::string id_attr;
    std::string uri;
  };
  // In the first case SignedInfo's canonical form takes over the root's prefixes and xml:lang, so
  // signing a detached SignedInfo would give a value that xmlsec1 refuses. In the second,
  // Id="ID&#65;&amp;1" has the value IDA&1, which must be escaped again in the reference as
  // "#IDA&amp;1".
  const std::vector<Caso> casos = {
      {"prefixed namespaces and xml:lang on the root",
       Trocar(evento_, "<eSocial xmlns=",
              "<eSocial xml:lang=\"pt-BR\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns="),
       "ID", ""},
      {"identifier with a character reference", Trocar(evento_, std::string("Id=\"") + kId, "Id=\"ID&#65;&amp;1"), "Id",
       "#IDA&amp;1"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string assinado = Assinar(c.entrada, c.id_attr);
    EXPECT_NE(assinado.find("<Reference URI=\"" + c.uri + "\">"), std::string::npos) << assinado;
    std::vector<std::string> opcoes_xmlsec;
    if (c.id_attr == "Id") opcoes_xmlsec = {"--id-attr:Id", std::string(testing::kNsS1000) + ":evtInfoEmpregador"};
    ExpectVerifica(assinado, opcoes_xmlsec);
  }
}

// The first Validar after Assinar gets exactly the text just signed, and the second gets it again.
// Both the answer and the message must agree, whichever way the document was obtained.
TEST_F(XmlSignLibXml2Test, ValidatingTheTextJustSignedAnswersAsAParseWould) {
  const std::string schema = (schemas_ / testing::kSchemaS1000).string();
  std::string primeiro;
  std::string segundo;
  // Signing does not apply the schema, so an event with tpAmb out of range still gets a signature
  // and can serve as the invalid input.
  const std::string invalido = Assinar(Trocar(evento_, "<tpAmb>1</tpAmb>", "<tpAmb>7</tpAmb>"));
  EXPECT_FALSE(ssl_->Validar(invalido, schema, primeiro));
  EXPECT_FALSE(ssl_->Validar(invalido, schema, segundo)) << "parsed this time";
  EXPECT_TRUE(primeiro.starts_with(" --> 1840 - Element '{")) << primeiro;
  EXPECT_EQ(primeiro, segundo);

  // Another text than the one just signed is read for itself.
  const std::string assinado = Assinar(evento_);
  EXPECT_FALSE(ssl_->Validar(Trocar(assinado, "<tpAmb>1</tpAmb>", "<tpAmb>7</tpAmb>"), schema, primeiro));
  // The altered text was validated in between, and its refusal must not carry over to the signed
  // one.
  EXPECT_TRUE(ssl_->Validar(assinado, schema, segundo)) << segundo;
}

TEST_F(XmlSignLibXml2Test, SignatureHoldsTheAlgorithmsReferenceAndCertificate) {
  const std::string assinado = Assinar(evento_);
  // The comparison stops at DigestValue, where the text starts to depend on the content. Up to
  // there each byte is fixed, including empty elements written as a start and an end tag.
  const std::string esperado =
      "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
      "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"></CanonicalizationMethod>"
      "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"></SignatureMethod>"
      "<Reference URI=\"\"><Transforms>"
      "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"></Transform>"
      "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"></Transform></Transforms>"
      "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"></DigestMethod><DigestValue>";
  EXPECT_NE(assinado.find(esperado), std::string::npos) << assinado;
  // Ending the pattern with </Signature> shows that the certificate is the only thing in KeyInfo
  // and that KeyInfo comes last.
  EXPECT_NE(assinado.find("<KeyInfo><X509Data><X509Certificate>" + ssl_->DadosCertificado().DERBase64() +
                          "</X509Certificate></X509Data></KeyInfo></Signature>"),
            std::string::npos);

  const std::string por_id = Assinar(evento_, "Id");
  EXPECT_NE(por_id.find("<Reference URI=\"#" + std::string(kId) + "\">"), std::string::npos);

  // The verifier does check: a changed byte of the content fails.
  pki_->ExpectXmlsec(Trocar(assinado, "Padaria", "Padarla"), {}, /*aceita=*/false);
}

// A digest changes two URIs, the signature method's and the reference digest's, and each is looked
// for. ssl_ is new for each test, so the change does not reach the others.
TEST_F(XmlSignLibXml2Test, Sha512UsesItsAlgorithmUrisAndOtherDigestsAreRefused) {
  ssl_->SetSSLDgst(SSLDgst::dgstSHA512);
  const std::string assinado = Assinar(evento_);
  EXPECT_NE(assinado.find("xmldsig-more#rsa-sha512"), std::string::npos);
  EXPECT_NE(assinado.find("xmlenc#sha512"), std::string::npos);
  ExpectVerifica(assinado);

  // Setting the digest is accepted; the refusal comes when signing, which is why only that call is
  // inside MensagemDe.
  ssl_->SetSSLDgst(SSLDgst::dgstMD5);
  EXPECT_EQ(MensagemDe([&] { Assinar(evento_); }), "Digest dgstMD5 não suportado em DocSSLXmlSignLibXml2");
}

TEST_F(XmlSignLibXml2Test, FailuresRaiseTheStepMessage) {
  TempDir dir;
  const std::string segredo = "linha-secreta-do-arquivo";
  const std::string arquivo = dir.Write("segredo.txt", segredo).generic_string();
  struct Caso {
    const char* nome;
    std::string xml;
    std::string doc_element;
    std::string inf_element;
    std::string id_attr;
    std::string inicio_da_mensagem;
  };
  // Each case stops at a different step. The unclosed quote is not well-formed XML either, but the
  // message expected is about the reference, so the identifier is looked up in the text before the
  // parse.
  const std::vector<Caso> casos = {
      {"external entity",
       "<!DOCTYPE eSocial [<!ENTITY x SYSTEM \"" + arquivo + "\">]>" +
           Trocar(evento_, "Padaria Pão de Açúcar Ltda", "&x;"),
       "eSocial", "evtInfoEmpregador", "ID",
       "Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> 1549 - failed to load external entity"},
      {"not XML", "<eSocial><evt>", "eSocial", "evt", "ID", "Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> "},
      {"referenced element missing", evento_, "eSocial", "evtOutro", "Id",
       "Erro: Falha ao localizar o nó de Assinatura"},
      {"docElement missing from the tree", evento_, "outro", "evtInfoEmpregador", "ID", "Nenhum elemento encontrado"},
      {"reference without closing quote", "<eSocial Id=\"x/>", "eSocial", "", "Id",
       "Não encontrei inicio do URI: aspas final"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The helper fixes the element names, which these cases vary, so the signer is called
    // directly.
    const std::string mensagem =
        MensagemDe([&] { ssl_->Assinar(c.xml, c.doc_element, c.inf_element, "", "", "", c.id_attr, ""); });
    EXPECT_TRUE(mensagem.starts_with(c.inicio_da_mensagem)) << mensagem;
    EXPECT_EQ(mensagem.find(segredo), std::string::npos);
  }
}

TEST_F(XmlSignLibXml2Test, CertificateFailuresPassThroughUnchanged) {
  // Everything but the certificate is set, so its absence is the one possible failure. The message
  // must arrive without a prefix from the signer.
  DocSSL sem_certificado;
  sem_certificado.SetSSLCryptLib(SSLCryptLib::cryOpenSSL);
  sem_certificado.SetSSLXmlSignLib(DocSSL::SSLXmlSignLib::xsLibXml2);
  sem_certificado.SetSSLDgst(SSLDgst::dgstSHA256);
  EXPECT_EQ(MensagemDe([&] { sem_certificado.Assinar(evento_, "eSocial", "evtInfoEmpregador", "", "", "", "ID", ""); }),
            "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
}

}  // namespace
}  // namespace orvo
