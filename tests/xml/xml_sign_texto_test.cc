/*
 * Checks helpers that treat XML as plain text: they cut off the declaration, strip line breaks and
 * find the Id value that a signature refers to. A value that is absent gives an empty string,
 * while a missing quote raises EngineException.
 */
#include "xml/xml_sign_texto.h"

#include <gtest/gtest.h>

#include "util/engine_exception.h"

namespace orvo {
namespace {

TEST(XmlSignTextoTest, DeclarationIsTheXmlDeclarationOnly) {
  EXPECT_EQ(DeclaracaoXML("<?xml version=\"1.0\" standalone=\"no\"?><a/>"),
            "<?xml version=\"1.0\" standalone=\"no\"?>");
  EXPECT_EQ(DeclaracaoXML("<a/>"), "");
  // Without the closing "?>" the text does not count as a declaration, so the result is empty.
  EXPECT_EQ(DeclaracaoXML("<?xml version=\"1.0\"<a/>"), "");
  // A processing instruction is content, not a declaration to drop.
  EXPECT_EQ(DeclaracaoXML("<?xml-stylesheet href=\"a.xsl\"?><a/>"), "");
  EXPECT_EQ(RemoverDeclaracaoXML("<?xml-stylesheet href=\"a.xsl\"?><a/>"), "<?xml-stylesheet href=\"a.xsl\"?><a/>");
  EXPECT_EQ(RemoverDeclaracaoXML("<?xml version=\"1.0\"?><a/>"), "<a/>");
  // Both CR and LF go, alone or paired, even inside text: "x\ry" becomes "xy".
  EXPECT_EQ(RemoverQuebrasDeLinha("<a>\r\n<b>x\ry</b>\n</a>\r\n"), "<a><b>xy</b></a>");
}

TEST(XmlSignTextoTest, LocalizarUriFindsTheReferenceAfterDocElement) {
  struct Case {
    const char* name;
    const char* texto;
    const char* doc_element;
    const char* id_attr;
    const char* esperado;
  };
  // An empty docElement searches from the start of the text, but one that is named and not found
  // gives an empty result, even when an Id exists.
  const Case kCases[] = {
      {"Id on the event", "<eSocial><evt Id=\"ID123\"/></eSocial>", "eSocial", "Id", "ID123"},
      {"search is case-sensitive", "<eSocial><evt Id=\"ID123\"/></eSocial>", "eSocial", "ID", ""},
      {"starts at docElement", "<x Id=\"antes\"/><eSocial><evt Id=\"depois\"/></eSocial>", "eSocial", "Id", "depois"},
      {"no docElement", "<x Id=\"antes\"/>", "", "Id", "antes"},
      {"docElement absent", "<x Id=\"antes\"/>", "eSocial", "Id", ""},
      {"empty value", "<eSocial Id=\"\"/>", "eSocial", "Id", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LocalizarURI(c.texto, c.doc_element, c.id_attr), c.esperado);
  }
}

TEST(XmlSignTextoTest, LocalizarUriRaisesOnAMissingQuote) {
  struct Case {
    const char* texto;
    const char* mensagem;
  };
  // Only double quotes count: the first text has none, and the second opens one that never closes.
  const Case kCases[] = {
      {"<eSocial Id='x'/>", "Não encontrei inicio do URI: aspas inicial"},
      {"<eSocial Id=\"x/>", "Não encontrei inicio do URI: aspas final"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.texto);
    try {
      LocalizarURI(c.texto, "eSocial", "Id");
      // Without this, a call that returned normally would let the test pass.
      ADD_FAILURE() << "no exception";
    } catch (const EngineException& e) {
      EXPECT_STREQ(e.what(), c.mensagem);
    }
  }
}

}  // namespace
}  // namespace orvo
