/*
 * Checks ExtrairElementoXml against a table of small XML texts, one row per behaviour. The rows
 * show a search over plain text rather than a parsed tree, so several expected values record where
 * such a search cuts an element and not what an XML parser would return.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/xml_helpers.h"

namespace orvo {
namespace {

// One row: the fields from texto to procurar_prefixo are the arguments of the call in that order,
// and name labels a failure.
struct Case {
  const char* name;
  std::string texto;
  std::string chave;
  bool manter_chave;
  bool ignorar_caixa;
  bool procurar_prefixo;
  std::string expected;
};

// Short names keep a row's three flags readable: manter_chave, ignorar_caixa, procurar_prefixo.
constexpr bool T = true;
constexpr bool F = false;

// The wanted element carries the prefix "a:" while the element around it has none.
const std::string kRespostaPrefixada =
    "<s:Envelope><s:Body><EnviarLoteEventosResponse>"
    "<a:EnviarLoteEventosResult><retorno><cd>201</cd></retorno></a:EnviarLoteEventosResult>"
    "</EnviarLoteEventosResponse></s:Body></s:Envelope>";

TEST(ExtrairElementoXmlTest, Table) {
  // In "<g><g>in</g>out</g>" the content starts after the first "<g>" and stops at the first
  // "</g>", which leaves "<g>in". The prefix search is a fallback: "Result" gives "u" from the
  // plain element although "a:Result" comes earlier. It also matches case even when ignorar_caixa
  // is set, so the lower-case prefixed row expects an empty string.
  const Case kCases[] = {
      {"content", "<a><status>ok</status></a>", "status", F, F, F, "ok"},
      {"whole element", "<a><status>ok</status></a>", "status", T, F, F, "<status>ok</status>"},
      {"start tag with attributes", R"(<r><status cd="1">ok</status></r>)", "status", F, F, F, "ok"},
      {"whole element with attributes", R"(<r><status cd="1">ok</status></r>)", "status", T, F, F,
       R"(<status cd="1">ok</status>)"},
      {"longer name is not the key", "<statusX>no</statusX>", "status", F, F, F, ""},
      {"longer name skipped, later element found", "<statusX>no</statusX><status>yes</status>", "status", F, F, F,
       "yes"},
      // The end is searched over the whole text without a name boundary, so
      // "/status" inside "</statusX>" ends the element before it starts.
      {"whole element: end found in a longer name first", "<statusX>no</statusX><status>yes</status>", "status", T, F,
       F, ""},
      {"self-closing tag is not a start tag", "<a><status/></a>", "status", F, F, F, ""},
      {"start tag at the very end", "<a><status", "status", F, F, F, ""},
      {"absent key", "<a><b>1</b></a>", "status", F, T, T, ""},
      {"first occurrence wins", "<x><id>1</id><id>2</id></x>", "id", F, F, F, "1"},
      {"nested element of the same name is cut at the inner end", "<g><g>in</g>out</g>", "g", F, F, F, "<g>in"},
      {"nested, whole element", "<g><g>in</g>out</g>", "g", T, F, F, "<g><g>in</g>"},
      {"end before start gives empty", "</b><b>y</b>", "b", F, F, F, ""},
      {"case-sensitive by default", "<RESULT>x</RESULT>", "Result", F, F, F, ""},
      {"ignoring case, cut from the original text", "<a><RESULT>MiXeD</result></a>", "Result", F, T, F, "MiXeD"},
      {"ignoring case, whole element keeps its case", "<a><RESULT>MiXeD</result></a>", "Result", T, T, F,
       "<RESULT>MiXeD</result>"},
      {"UTF-8 content keeps its bytes", "<m>a\xC3\xA7\xC3\xA3o</m>", "M", F, T, F, "a\xC3\xA7\xC3\xA3o"},
      {"namespace prefix found", kRespostaPrefixada, "EnviarLoteEventosResult", F, T, T,
       "<retorno><cd>201</cd></retorno>"},
      {"namespace prefix, whole element", kRespostaPrefixada, "EnviarLoteEventosResult", T, T, T,
       "<a:EnviarLoteEventosResult><retorno><cd>201</cd></retorno></a:EnviarLoteEventosResult>"},
      {"prefix not searched unless asked", kRespostaPrefixada, "EnviarLoteEventosResult", F, T, F, ""},
      {"prefix search is case-sensitive", "<a:enviarloteeventosresult>x</a:enviarloteeventosresult>",
       "EnviarLoteEventosResult", F, T, T, ""},
      {"unprefixed element preferred to the prefix search", "<a:Result>p</a:Result><Result>u</Result>", "Result", F, F,
       T, "u"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // EXPECT_EQ lets the remaining rows run after a mismatch.
    EXPECT_EQ(ExtrairElementoXml(c.texto, c.chave, c.manter_chave, c.ignorar_caixa, c.procurar_prefixo), c.expected);
  }
}

}  // namespace
}  // namespace orvo
