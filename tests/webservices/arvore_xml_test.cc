// ArvoreXml: what it takes as XML and what it refuses, elements by local name
// whatever the prefix, attributes and references, and the parts it hands on
// with the namespace declarations they need.
#include "webservices/arvore_xml.h"

#include <gtest/gtest.h>

#include <string>

#include "support/contrato_esocial.h"

namespace orvo {
namespace {

constexpr std::size_t kNenhum = ArvoreXml::kNenhum;

// Opens niveis elements and closes them all, so Aninhado(2) is one a inside another. The two calls
// in the table put the depth limit between 256, which is read, and 257, which is refused.
std::string Aninhado(int niveis) {
  std::string texto;
  for (int i = 0; i < niveis; ++i) texto += "<a>";
  for (int i = 0; i < niveis; ++i) texto += "</a>";
  return texto;
}

// The number in each name, b0, b1 and so on, keeps the attributes distinct. With one repeated name
// the row of 65 would be refused as a duplicate attribute and would no longer show the limit on
// the count.
std::string Atributos(int n) {
  std::string texto = "<a";
  for (int i = 0; i < n; ++i) texto += " b" + std::to_string(i) + "=\"\"";
  return texto + "/>";
}

// Ler takes the text as a whole: one root element, with a byte-order mark, declaration, comment or
// blanks allowed around it. It returns false even when a complete element came first, as in the
// rows with text or a second element after the end.
TEST(ArvoreXmlTest, WellFormedOrRefused) {
  struct Case {
    const char* name;
    std::string texto;
    bool lido;
  } const kCases[] = {
      {"empty element", "<a/>", true},
      {"byte-order mark, declaration and blanks around", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<a>x</a>\n", true},
      {"comments, instructions and CDATA", "<!--c--><a><?p x?><![CDATA[<b>]]><!-- d --></a>", true},
      {"declared prefixes", "<p:a xmlns:p=\"u\"><p:b q:c='1' xmlns:q=\"v\"/></p:a>", true},
      {"references XML knows", "<a b='&lt;&#231;&#x2260;'>&amp;&quot;&apos;&gt;</a>", true},
      {"undeclared element prefix", "<p:a/>", false},
      {"undeclared attribute prefix", "<a p:b=\"1\"/>", false},
      {"prefix declared on a sibling only", "<r><a xmlns:p=\"u\"/><p:b/></r>", false},
      {"document type declaration", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false},
      {"entity of another vocabulary", "<a>a&ccedil;&atilde;o</a>", false},
      {"reference to a character XML forbids", "<a>&#0;</a>", false},
      {"reference without semicolon", "<a>&#x41</a>", false},
      {"bare ampersand", "<a>x & y</a>", false},
      {"less-than in text", "<a>x < y</a>", false},
      {"less-than in an attribute", "<a b=\"<\"/>", false},
      {"end tag of another name", "<a><b></a></b>", false},
      {"end tag of another prefix", "<p:a xmlns:p=\"u\" xmlns:q=\"u\"></q:a>", false},
      {"element left open", "<a><b></b>", false},
      {"same attribute twice", "<a b=\"1\" b='2'/>", false},
      {"attribute without quotes", "<a b=1/>", false},
      {"attributes without a blank between", "<a b=\"1\"c=\"2\"/>", false},
      {"text after the document", "<a/>x", false},
      {"two documents", "<a/><b/>", false},
      {"nothing", "", false},
      {"not XML at all", "HTTP 500 - erro", false},
      {"256 levels", Aninhado(256), true},
      {"257 levels", Aninhado(257), false},
      {"64 attributes", Atributos(64), true},
      {"65 attributes", Atributos(65), false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ArvoreXml arvore;
    EXPECT_EQ(arvore.Ler(c.texto), c.lido);
    // A refused text must leave no root behind, so that a caller who goes on to Raiz gets kNenhum
    // and not part of a tree.
    EXPECT_EQ(arvore.Raiz() != kNenhum, c.lido);
  }
}

TEST(ArvoreXmlTest, ElementsByLocalNameWhateverThePrefix) {
  // The x elements differ in prefix and namespace: ns2:x and q:x are in urn:r, the bare x in
  // urn:d. The lookups below find them by the local name alone.
  const std::string texto =
      "<ns2:r xmlns:ns2=\"urn:r\" xmlns=\"urn:d\"><ns2:x>1</ns2:x><y><x>fundo</x></y><x>2</x>"
      "<q:x xmlns:q=\"urn:r\">3</q:x></ns2:r>";
  ArvoreXml arvore;
  ASSERT_TRUE(arvore.Ler(texto));
  const std::size_t r = arvore.Raiz();
  EXPECT_EQ(arvore.NomeLocal(r), "r");
  std::string filhos;
  // Filho gives the first x and Proximo the next sibling of the same name, passing over y; kNenhum
  // ends the walk. The semicolons keep the order and the number of hits visible in one string.
  for (std::size_t x = arvore.Filho(r, "x"); x != kNenhum; x = arvore.Proximo(x)) filhos += arvore.Texto(x) + ";";
  EXPECT_EQ(filhos, "1;2;3;");  // children only: the x inside y is not one
  EXPECT_EQ(arvore.Texto(arvore.Filho(arvore.Filho(r, "y"), "x")), "fundo");
  // The search includes the element it starts from, so looking for r from r gives r itself.
  EXPECT_EQ(arvore.Descendente(r, "r"), r);
  EXPECT_EQ(arvore.Texto(arvore.Descendente(arvore.Filho(r, "y"), "x")), "fundo");
  EXPECT_EQ(arvore.Filho(r, "X"), kNenhum);  // names are case-sensitive
  // kNenhum is accepted as the starting element and gives kNenhum back, which lets nested lookups
  // run without a check at each step.
  EXPECT_EQ(arvore.Filho(kNenhum, "x"), kNenhum);
  EXPECT_EQ(arvore.Campo(r, "ausente"), "");
}

// Texto joins the text of the element and of those nested in it, trims the blanks at both ends and
// turns an inner CR LF into LF. Atributo keeps the outer blanks but reads a tab as a space. In the
// last row p:b comes before b, and the first attribute with the local name b wins, giving p and
// not 2.
TEST(ArvoreXmlTest, TextAndAttributesDecodedOnce) {
  struct Case {
    const char* name;
    std::string elemento;
    std::string texto;
    std::string atributo;  // the value of b
  } const kCases[] = {
      {"escaped markup stays text", "<a b=\"&lt;c&gt;\">Campo &lt;codigo&gt; inválido</a>", "Campo <codigo> inválido",
       "<c>"},
      {"an escaped reference is decoded once", "<a b='&amp;amp;'>&amp;lt; &amp;#231;</a>", "&lt; &#231;", "&amp;"},
      {"numeric references as the characters", "<a b=\"&#xE7;\">a&#231;&#227;o &#x2260; &#128512;</a>",
       "a\xC3\xA7\xC3\xA3o \xE2\x89\xA0 \xF0\x9F\x98\x80", "\xC3\xA7"},
      {"UTF-8 as written", "<a b=\"S\xC3\xA3o\">Jo\xC3\xA3o</a>", "Jo\xC3\xA3o", "S\xC3\xA3o"},
      {"CDATA taken as written", "<a b=\"\">x <![CDATA[&amp; <b>]]> y</a>", "x &amp; <b> y", ""},
      {"blanks trimmed, inner line ends kept", "<a b=\" 1\t2 \"> \r\n linha 1\r\nlinha 2 \n</a>", "linha 1\nlinha 2",
       " 1 2 "},
      {"markup inside left out", "<a b='1'>x<i q=\"a>b\">y</i><!-- z -->w</a>", "xyw", "1"},
      {"attributes in any order and quoting", "<a c=\"3\" xmlns:p=\"u\" p:b='p' b='2' d=\"it's\"/>", "", "p"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ArvoreXml arvore;
    ASSERT_TRUE(arvore.Ler(c.elemento));
    EXPECT_EQ(arvore.Texto(arvore.Raiz()), c.texto);
    EXPECT_EQ(arvore.Atributo(arvore.Raiz(), "b"), c.atributo);
  }
  ArvoreXml arvore;
  ASSERT_TRUE(arvore.Ler("<a c=\"3\" xmlns:p=\"u\" b='2' d=\"it's\" xmlns=\"v\"/>"));
  EXPECT_EQ(arvore.Atributo(arvore.Raiz(), "d"), "it's");
  EXPECT_EQ(arvore.Atributo(arvore.Raiz(), "c"), "3");
  EXPECT_EQ(arvore.Atributo(arvore.Raiz(), "p"), "");  // a declaration is no attribute
  EXPECT_EQ(arvore.Atributo(arvore.Raiz(), "xmlns"), "");
  EXPECT_EQ(arvore.Atributo(arvore.Raiz(), "ausente"), "");
}

// Elemento copies the element and adds to its start tag the declarations of prefixes used inside
// but declared further out. Conteudo does the same for the child elements and keeps the text
// between them, hence the line break and the blank in its expected value.
TEST(ArvoreXmlTest, PartsCarryThePrefixDeclarationsTheyTakeFromOutside) {
  const std::string texto =
      "<s:Envelope xmlns:s=\"urn:soap\" xmlns:re=\"urn:re\" xmlns:u=\"urn:unused\" xmlns=\"urn:default\">"
      "<s:Body><R>\n  <re:eSocial><re:a k:x=\"1\" xmlns:k=\"urn:k\"><k:b/>t&#231;</re:a><c/></re:eSocial> <d/></R>"
      "</s:Body></s:Envelope>";
  ArvoreXml arvore;
  ASSERT_TRUE(arvore.Ler(texto));
  const std::size_t resultado = arvore.Descendente(arvore.Raiz(), "R");
  const std::size_t esocial = arvore.Filho(resultado, "eSocial");

  // Only re is used from outside and declared again; k is declared inside;
  // the default namespace is left as it is; every other byte as written.
  const std::string elemento =
      "<re:eSocial xmlns:re=\"urn:re\"><re:a k:x=\"1\" xmlns:k=\"urn:k\"><k:b/>t&#231;</re:a><c/></re:eSocial>";
  EXPECT_EQ(arvore.Elemento(esocial), elemento);
  EXPECT_EQ(arvore.Conteudo(resultado), "\n  " + elemento + " <d/>");
  EXPECT_EQ(arvore.Elemento(arvore.Filho(esocial, "c")), "<c/>");

  // The part stands on its own, with its names in their namespaces.
  testing::XmlLido lido(arvore.Elemento(esocial));
  EXPECT_EQ(testing::XmlLido::Namespace(lido.Raiz()), "urn:re");
  EXPECT_EQ(testing::XmlLido::Namespace(lido.Primeiro("b")), "urn:k");
}

}  // namespace
}  // namespace orvo
