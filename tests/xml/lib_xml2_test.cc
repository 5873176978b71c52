/*
 * Checks XML parsing from memory, the text of its errors and the rule that keeps schema reads
 * inside one folder. A parse gives back an owned document, or null with the error string filled as
 * prefix, arrow, libxml2 code and message. The parser tests share a fixture that initialises
 * libxml2 first, while the folder test needs only paths, with no files behind them.
 */
#include "xml/lib_xml2.h"

#include <gtest/gtest.h>
#include <libxml/xmlerror.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "support/temp_dir.h"

namespace orvo {
namespace {

using testing::TempDir;

constexpr const char* kPrefixo = "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";

std::string Serializar(xmlDoc* doc) {
  xmlChar* saida = nullptr;
  int tamanho = 0;
  xmlDocDumpMemory(doc, &saida, &tamanho);
  // libxml2 allocates the buffer, so the owner takes it before the string copy and frees it even
  // if that copy throws.
  XmlCharPtr dono(saida);
  return std::string(reinterpret_cast<const char*>(saida), static_cast<size_t>(tamanho));
}

class LibXml2Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitLibXml2()); }
};

TEST_F(LibXml2Test, InternalEntitiesAndDefaultAttributesStillWork) {
  std::string erro;
  XmlDocPtr doc = ParseXmlMemory(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<!DOCTYPE a [<!ENTITY nome \"Conceição\"><!ATTLIST a tipo CDATA \"padrão\">]><a>&nome;</a>",
      kPrefixo, &erro);
  ASSERT_NE(doc, nullptr) << erro;
  const std::string xml = Serializar(doc.get());
  // The dump also repeats the DOCTYPE, where both words occur, so the search is for the whole
  // element. It matches only if the default attribute was added and &nome; was replaced by its
  // text.
  EXPECT_NE(xml.find("<a tipo=\"padrão\">Conceição</a>"), std::string::npos) << xml;
}

TEST_F(LibXml2Test, ExternalResourcesAreRefusedAndNeverRead) {
  TempDir dir;
  const std::string segredo = "conteudo-secreto-7f3a";
  // Files as documents name them: "/" between the parts (after the drive on
  // Windows, C:/...), and file: URIs with the path after a third "/".
  const auto nome = [](const std::filesystem::path& p) {
    const std::u8string generic = p.generic_u8string();
    return std::string(generic.begin(), generic.end());
  };
  const std::string arquivo = nome(dir.Write("segredo.txt", segredo));
  const std::string uri = "file://" + std::string(arquivo.starts_with("/") ? "" : "/") + arquivo;
  // The entity's value is the secret itself, so loading this DTD would put the secret in place of
  // &vaza; in the document.
  const std::string dtd = nome(dir.Write("externo.dtd", "<!ENTITY vaza \"" + segredo + "\">"));
  struct Case {
    const char* name;
    std::string xml;
    std::string recusado;  // empty: refused, whatever the message
  };
  std::vector<Case> cases = {
      {"general entity, path", "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + arquivo + "\">]><a>&x;</a>", arquivo},
      {"general entity, file URI", "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + uri + "\">]><a>&x;</a>", uri},
      {"entity in attribute", "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + arquivo + "\">]><a b=\"&x;\"/>", ""},
      {"parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + arquivo + "\"> %p;]><a/>", arquivo},
      {"external DTD", "<!DOCTYPE a SYSTEM \"" + dtd + "\"><a>&vaza;</a>", dtd},
      {"network", "<!DOCTYPE a [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><a>&x;</a>", "http://127.0.0.1:9/x"},
  };
#ifdef _WIN32
  // Backslashes make no URI: libxml2 drops such an identifier before it asks
  // for the file, with a message of its own.
  const std::string barras = Utf8FromPath(dir.path() / "segredo.txt");
  cases.push_back(
      {"general entity, backslashes", "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + barras + "\">]><a>&x;</a>", ""});
  cases.push_back({"external DTD, backslashes",
                   "<!DOCTYPE a SYSTEM \"" + Utf8FromPath(dir.path() / "externo.dtd") + "\"><a>&vaza;</a>", ""});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string erro;
    XmlDocPtr doc = ParseXmlMemory(c.xml, kPrefixo, &erro);
    EXPECT_EQ(doc, nullptr);
    // A null document is not proof enough: a parser that had read the file could still quote its
    // content in a message.
    EXPECT_EQ(erro.find(segredo), std::string::npos) << erro;
    EXPECT_TRUE(erro.starts_with(std::string(kPrefixo) + " --> ")) << erro;
    if (!c.recusado.empty()) {
      EXPECT_EQ(erro, std::string(kPrefixo) + " --> 1549 - failed to load external entity \"" + c.recusado + "\"\n");
    }
  }
}

TEST_F(LibXml2Test, MalformedDocumentGivesLibxml2LastError) {
  std::string erro;
  EXPECT_EQ(ParseXmlMemory("<a x=\"1\" x=\"2\"/>", kPrefixo, &erro), nullptr);
  EXPECT_EQ(erro, std::string(kPrefixo) + " --> " + std::to_string(XML_ERR_ATTRIBUTE_REDEFINED) +
                      " - Attribute x redefined\n");
  // Several errors: the last one recorded is reported.
  EXPECT_EQ(ParseXmlMemory("<a><b></a>", kPrefixo, &erro), nullptr);
  // The end tag </a> does not match <b>, and then the input ends with <a> still open. The second
  // error is the one expected, and only its code is compared here. The same string serves all
  // three parses, so the exact comparison after this one also shows that old text is replaced, not
  // appended to.
  EXPECT_TRUE(erro.starts_with(std::string(kPrefixo) + " --> " + std::to_string(XML_ERR_TAG_NOT_FINISHED) + " - "))
      << erro;
  EXPECT_EQ(ParseXmlMemory("", kPrefixo, &erro), nullptr);
  EXPECT_EQ(erro, std::string(kPrefixo) + " --> " + std::to_string(XML_ERR_DOCUMENT_EMPTY) + " - Document is empty\n");

  // The failed parses above leave their error recorded in libxml2. It must be cleared for the
  // fallback text to come back.
  xmlResetLastError();
  EXPECT_EQ(LibXml2ErrorText("sem erro"), "sem erro");
}

TEST(SchemaFileScopeTest, AdmitsOnlyFilesBelowTheSchemaFolder) {
  // An absolute folder on every system ("/srv/orvo", on Windows with the
  // current drive's letter); nothing here needs it to exist.
  const std::filesystem::path raiz = std::filesystem::absolute("/srv/orvo");
  SchemaFileScope escopo(raiz / "Schemas" / "evt.xsd");
  EXPECT_TRUE(escopo.Admit(raiz / "Schemas/tipos.xsd"));
  EXPECT_TRUE(escopo.Admit(raiz / "Schemas/sub/../xmldsig.xsd"));
  EXPECT_FALSE(escopo.Admit(raiz / "Schemas/../segredo.xsd"));
  // Shares the leading text "Schemas" with the allowed folder but is a different folder, so
  // comparing paths as plain string prefixes would wrongly admit it.
  EXPECT_FALSE(escopo.Admit(raiz / "Schemas2/x.xsd"));
  EXPECT_FALSE(escopo.Admit("/etc/passwd"));
  // Only the two admitted files are listed: neither the refused ones nor evt.xsd, given to the
  // constructor, appears. The second is stored with "sub/.." already resolved.
  ASSERT_EQ(escopo.files().size(), 2u);
  EXPECT_EQ(escopo.files()[1], raiz / "Schemas" / "xmldsig.xsd");
}

}  // namespace
}  // namespace orvo
