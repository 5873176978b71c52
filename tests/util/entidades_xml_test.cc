/*
 * Checks DecodificarEntidadesXml against a table of texts and expected UTF-8 bytes. The rows fix
 * the decoding order: &amp; is resolved before the other entities, so &amp;lt; becomes &lt; and
 * then an angle bracket, while &amp;amp; stops at &amp; because the new ampersand is not read
 * again.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/xml_helpers.h"

namespace orvo {
namespace {

TEST(DecodificarEntidadesXmlTest, Table) {
  struct Case {
    const char* name;
    std::string texto;
    std::string expected;
  };
  const Case kCases[] = {
      {"no entities", "<a>texto</a>", "<a>texto</a>"},
      {"empty", "", ""},
      {"basic entities", "a &lt;b&gt; &quot;c&quot; &#39;d&#39; &apos;e&apos; x&#45;y &amp; z",
       "a <b> \"c\" 'd' 'e' x-y & z"},
      {"escaped ampersand then lt: decoded twice", "&amp;lt;retorno&amp;gt;", "<retorno>"},
      {"escaped ampersand, later entity decoded too", "&amp;#39; &amp;aacute; &amp;apos;", "' \xC3\xA1 '"},
      {"one pass per entity", "&amp;amp;", "&amp;"},
      {"named Portuguese letters",
       "&aacute;&Aacute;&acirc;&Acirc;&atilde;&Atilde;&agrave;&Agrave;&eacute;&Eacute;&ecirc;&Ecirc;"
       "&iacute;&Iacute;&oacute;&Oacute;&otilde;&Otilde;&ocirc;&Ocirc;&uacute;&Uacute;&uuml;&Uuml;"
       "&ccedil;&Ccedil;",
       "áÁâÂãÃàÀéÉêÊíÍóÓõÕôÔúÚüÜçÇ"},
      {"words", "S&atilde;o Jo&atilde;o: a&ccedil;&atilde;o", "São João: ação"},
      {"other entities left as written", "&nbsp; &#x41; &#65; &Ntilde; &AMP;", "&nbsp; &#x41; &#65; &Ntilde; &AMP;"},
  };
  for (const auto& c : kCases) {
    // Labels a failure with its row, since the comparison below is shared by the whole table.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodificarEntidadesXml(c.texto), c.expected);
  }
}

}  // namespace
}  // namespace orvo
