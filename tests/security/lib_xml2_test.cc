/*
 * Exercises the libxml2 layer at two points: parsing a document from memory and deciding which
 * files a schema may load. The parsing tests give text to ParseXmlMemory and look either at the
 * returned tree, serialized back, or at a null result and the message left in the error string.
 * They need InitLibXml2 to have succeeded, which their fixture sees to before each test. The scope
 * tests parse nothing: they pass paths to SchemaFileScope::Admit and read back the list it
 * recorded.
 */
#include "security/lib_xml2.h"

#include <gtest/gtest.h>
#include <libxml/xmlerror.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace orvo {
namespace {

using testing::TempDir;

constexpr const char* kPrefixo = "Erro: Falha ao interpretar o XML \"xmlParseDoc\"";

// xmlDocDumpMemory allocates the buffer and leaves it to the caller. dono releases it on return,
// after the string has copied tamanho bytes.
std::string Serializar(xmlDoc* doc) {
  xmlChar* saida = nullptr;
  int tamanho = 0;
  xmlDocDumpMemory(doc, &saida, &tamanho);
  XmlCharPtr dono(saida);
  return std::string(reinterpret_cast<const char*>(saida), static_cast<size_t>(tamanho));
}

class LibXml2Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(InitLibXml2()); }
};

// The entity and the default attribute both come from the internal subset, so no file is needed.
// Refusing external resources must not switch off this expansion.
TEST_F(LibXml2Test, InternalEntitiesAndDefaultAttributesStillWork) {
  std::string erro;
  XmlDocPtr doc = ParseXmlMemory(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<!DOCTYPE a [<!ENTITY nome \"Conceição\"><!ATTLIST a tipo CDATA \"padrão\">]><a>&nome;</a>", kPrefixo, &erro);
  ASSERT_NE(doc, nullptr) << erro;
  const std::string xml = Serializar(doc.get());
  EXPECT_NE(xml.find("<a tipo=\"padrão\">Conceição</a>"), std::string::npos) << xml;
}

TEST_F(LibXml2Test, ExternalResourcesAreRefusedAndNeverRead) {
  TempDir dir;
  const std::string segredo = "conteudo-secreto-7f3a";
  const std::string arquivo = dir.Write("segredo.txt", segredo).string();
  // The DTD carries the secret as an entity's value, so loading it would be enough for &vaza; to
  // bring the secret into the document.
  dir.Write("externo.dtd", "<!ENTITY vaza \"" + segredo + "\">");
  struct Case {
    const char* name;
    std::string xml;
    // The resource name expected in the message, spelled as the document wrote it; empty where
    // only the prefix of the message is checked.
    std::string recusado;
  };
  const Case kCases[] = {
      {"general entity, path", "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + arquivo + "\">]><a>&x;</a>", arquivo},
      {"general entity, file URI", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + arquivo + "\">]><a>&x;</a>",
       "file://" + arquivo},
      {"entity in attribute", "<!DOCTYPE a [<!ENTITY x SYSTEM \"" + arquivo + "\">]><a b=\"&x;\"/>", ""},
      {"parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + arquivo + "\"> %p;]><a/>", arquivo},
      {"external DTD", "<!DOCTYPE a SYSTEM \"" + (dir.path() / "externo.dtd").string() + "\"><a>&vaza;</a>",
       (dir.path() / "externo.dtd").string()},
      {"network", "<!DOCTYPE a [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><a>&x;</a>", "http://127.0.0.1:9/x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string erro;
    XmlDocPtr doc = ParseXmlMemory(c.xml, kPrefixo, &erro);
    EXPECT_EQ(doc, nullptr);
    // The message is searched too, since a parser error could quote the content it had read.
    EXPECT_EQ(erro.find(segredo), std::string::npos) << erro;
    EXPECT_TRUE(erro.starts_with(std::string(kPrefixo) + " --> ")) << erro;
    if (!c.recusado.empty()) {
      EXPECT_EQ(erro, std::string(kPrefixo) + " --> 1549 - failed to load external entity \"" + c.recusado + "\"\n");
    }
  }
}

// The same erro string serves each parse, and the exact comparisons show that a new failure
// replaces the old text rather than adding to it.
TEST_F(LibXml2Test, MalformedDocumentGivesLibxml2LastError) {
  std::string erro;
  EXPECT_EQ(ParseXmlMemory("<a x=\"1\" x=\"2\"/>", kPrefixo, &erro), nullptr);
  EXPECT_EQ(erro, std::string(kPrefixo) + " --> " + std::to_string(XML_ERR_ATTRIBUTE_REDEFINED) +
                      " - Attribute x redefined\n");
  // Several errors: the last one recorded is reported.
  EXPECT_EQ(ParseXmlMemory("<a><b></a>", kPrefixo, &erro), nullptr);
  EXPECT_TRUE(erro.starts_with(std::string(kPrefixo) + " --> " + std::to_string(XML_ERR_TAG_NOT_FINISHED) + " - "))
      << erro;
  EXPECT_EQ(ParseXmlMemory("", kPrefixo, &erro), nullptr);
  EXPECT_EQ(erro, std::string(kPrefixo) + " --> " + std::to_string(XML_ERR_DOCUMENT_EMPTY) + " - Document is empty\n");

  // The failed parses above may have left a last error. Once it is cleared, the caller's own text
  // comes back alone.
  xmlResetLastError();
  EXPECT_EQ(LibXml2ErrorText("sem erro"), "sem erro");
}

// Paths are compared after ".." is resolved, so one that leaves the folder is refused and one that
// returns to it is admitted. Schemas2 shows that sharing the folder's leading characters is not
// enough.
TEST(SchemaFileScopeTest, AdmitsOnlyFilesBelowTheSchemaFolder) {
  SchemaFileScope escopo("/srv/orvo/Schemas/evt.xsd");
  EXPECT_TRUE(escopo.Admit("/srv/orvo/Schemas/tipos.xsd"));
  EXPECT_TRUE(escopo.Admit("/srv/orvo/Schemas/sub/../xmldsig.xsd"));
  EXPECT_FALSE(escopo.Admit("/srv/orvo/Schemas/../segredo.xsd"));
  EXPECT_FALSE(escopo.Admit("/srv/orvo/Schemas2/x.xsd"));
  EXPECT_FALSE(escopo.Admit("/etc/passwd"));
  // Refused paths leave no trace in the list, and admitted ones are kept in order and normalized:
  // sub/../xmldsig.xsd became xmldsig.xsd.
  ASSERT_EQ(escopo.files().size(), 2u);
  EXPECT_EQ(escopo.files()[1], "/srv/orvo/Schemas/xmldsig.xsd");
}

TEST(SchemaFileScopeTest, FolderReachedThroughALinkIsStillTheSchemaFolder) {
  TempDir dir;
  const std::filesystem::path schema = dir.Write("Schemas/evt.xsd", "<a/>");
  dir.Write("Schemas/tipos.xsd", "<a/>");
  dir.Write("segredo.xsd", "<a/>");
  std::filesystem::create_directory_symlink(dir.path() / "Schemas", dir.path() / "atalho");
  SchemaFileScope escopo(schema);
  EXPECT_TRUE(escopo.Admit(dir.path() / "atalho" / "tipos.xsd"));
  // The link sits beside the folder it points to, so "atalho/.." is the parent of Schemas whether
  // the link is followed or not, and the file lies outside.
  EXPECT_FALSE(escopo.Admit(dir.path() / "atalho" / ".." / "segredo.xsd"));
  EXPECT_FALSE(escopo.Admit(dir.path() / "segredo.xsd"));
  // The admitted file is listed under the path it was asked by, through the link, not under the
  // real folder.
  EXPECT_EQ(escopo.files(), std::vector<std::filesystem::path>{dir.path() / "atalho" / "tipos.xsd"});
}

}  // namespace
}  // namespace orvo
