/*
 * Checks how Leitor cuts nested elements out of an XML document by plain text search, and how
 * PosLast finds the last occurrence of a substring. SetArquivo loads the document as level 0, and
 * RExtrai(n, ...) searches level n - 1, stores its find as level n and makes it the current group.
 * Levels must therefore be extracted from the outside in. GroupStore and GroupRestore save the
 * current group and bring it back around further extractions.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "webservices/leitor.h"

namespace orvo {
namespace {

// The container ocorrencias begins with the name of its children, so a search for ocorrencia has
// to reject the longer tag before it reaches the first item.
const std::string kRetorno =
    "<retornoEnvioLoteEventos>"
    "<status><cdResposta>201</cdResposta>"
    "<ocorrencias>"
    "<ocorrencia><codigo>1</codigo></ocorrencia>"
    "<ocorrencia><codigo>2</codigo></ocorrencia>"
    "</ocorrencias></status>"
    "</retornoEnvioLoteEventos>";

TEST(LeitorRExtraiTest, Table) {
  struct Case {
    const char* name;
    std::string arquivo;
    std::string tag_inicio;
    std::string tag_fim;
    int item;
    std::string expected;
  };
  // The end tag is located first and the text cut there, then the start tag is searched in what is
  // left. For "</b><b>2</b>" the cut falls after the leading </b>, no <b> remains, and the result
  // is empty. Nesting is not counted either, so an outer g ends at the inner </g>.
  const Case kCases[] = {
      {"element with its tags", "<r><a>1</a></r>", "a", "", 1, "<a>1</a>"},
      {"start tag with attributes", R"(<r><evento Id="ID1"><x/></evento></r>)", "evento", "", 1,
       R"(<evento Id="ID1"><x/></evento>)"},
      {"tag names are trimmed", "<r><a>1</a></r>", "  a ", " ", 1, "<a>1</a>"},
      {"case-sensitive", "<r><Status>1</Status></r>", "status", "", 1, ""},
      {"longer name is not the element", "<r><ab>1</ab></r>", "a", "", 1, ""},
      {"nested element of the same name is cut at the inner end", "<g><g>in</g>out</g>", "g", "", 1, "<g><g>in</g>"},
      {"text is cut at the first end tag before the start is searched", "</b><b>2</b>", "b", "", 1, ""},
      {"second item", "<r><a>1</a><a>2</a><a>3</a></r>", "a", "", 2, "<a>2</a>"},
      {"third item", "<r><a>1</a><a>2</a><a>3</a></r>", "a", "", 3, "<a>3</a>"},
      {"item beyond the last", "<r><a>1</a><a>2</a></r>", "a", "", 3, ""},
      {"own end tag", "<r><ini>a<b/>c</fim></r>", "ini", "fim", 1, "<ini>a<b/>c</fim>"},
      {"absent", "<r><a>1</a></r>", "z", "", 1, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Leitor leitor;
    leitor.SetArquivo(c.arquivo);
    EXPECT_EQ(leitor.RExtrai(1, c.tag_inicio, c.tag_fim, c.item), c.expected);
    // A failed search also empties the current group; it does not keep the previous one.
    EXPECT_EQ(leitor.Grupo(), c.expected);
  }
}

// The first x of the document lies in a, so getting 2 at level 2 proves that the search ran inside
// the b cut out at level 1.
TEST(LeitorRExtraiTest, EachLevelIsCutFromTheLevelAbove) {
  Leitor leitor;
  leitor.SetArquivo("<a><x>1</x></a><b><x>2</x></b>");
  EXPECT_EQ(leitor.RExtrai(1, "b"), "<b><x>2</x></b>");
  EXPECT_EQ(leitor.RExtrai(2, "x"), "<x>2</x>");
  EXPECT_EQ(leitor.Nivel(1), "<b><x>2</x></b>");
  EXPECT_EQ(leitor.Nivel(2), "<x>2</x>");
  EXPECT_EQ(leitor.Nivel(0), leitor.Arquivo());
}

TEST(LeitorRExtraiTest, OccurrencesEndWithAnEmptyItem) {
  Leitor leitor;
  leitor.SetArquivo(kRetorno);
  // These are assertions that stop the test, since each level is the search text for the next and
  // a miss here would make the later checks meaningless.
  ASSERT_FALSE(leitor.RExtrai(1, "retornoEnvioLoteEventos").empty());
  ASSERT_FALSE(leitor.RExtrai(2, "status").empty());
  ASSERT_FALSE(leitor.RExtrai(3, "ocorrencias").empty());

  EXPECT_EQ(leitor.RExtrai(4, "ocorrencia", "", 1), "<ocorrencia><codigo>1</codigo></ocorrencia>");
  EXPECT_EQ(leitor.RExtrai(4, "ocorrencia", "", 2), "<ocorrencia><codigo>2</codigo></ocorrencia>");
  // The empty result is what ends a loop over repeated elements: raise the item number until
  // nothing comes back.
  EXPECT_EQ(leitor.RExtrai(4, "ocorrencia", "", 3), "");
  EXPECT_EQ(leitor.Grupo(), "");
  // The level keeps the last element found.
  EXPECT_EQ(leitor.Nivel(4), "<ocorrencia><codigo>2</codigo></ocorrencia>");
}

// Level 0 holds the document and can't be an extraction target; kNiveis is one past the last
// usable level.
TEST(LeitorRExtraiTest, LevelOutOfRangeThrows) {
  Leitor leitor;
  leitor.SetArquivo(kRetorno);
  EXPECT_THROW(leitor.RExtrai(0, "status"), std::out_of_range);
  EXPECT_THROW(leitor.RExtrai(Leitor::kNiveis, "status"), std::out_of_range);
}

TEST(LeitorGroupTest, StoreAndRestore) {
  Leitor leitor;
  leitor.SetArquivo(kRetorno);
  EXPECT_EQ(leitor.Grupo(), kRetorno);

  // Kept as a separate string so that it can still be compared after later extractions have
  // changed the group.
  const std::string status = leitor.RExtrai(1, "status");
  leitor.GroupStore();
  leitor.RExtrai(2, "ocorrencia");
  EXPECT_NE(leitor.Grupo(), status);

  leitor.GroupRestore(false);  // keeps the stored group
  EXPECT_EQ(leitor.Grupo(), status);
  leitor.SetGrupo("<outro/>");
  leitor.GroupRestore(true);  // restores and removes it
  EXPECT_EQ(leitor.Grupo(), status);
  leitor.SetGrupo("<outro/>");
  leitor.GroupRestore(true);  // nothing stored: the document
  EXPECT_EQ(leitor.Grupo(), kRetorno);
}

// Had the stored group survived SetArquivo, the restore would bring back the old status element
// instead of falling back to the new document.
TEST(LeitorGroupTest, NewDocumentForgetsLevelsAndStoredGroups) {
  Leitor leitor;
  leitor.SetArquivo(kRetorno);
  leitor.RExtrai(1, "status");
  leitor.GroupStore();
  leitor.SetArquivo("<novo/>");
  EXPECT_EQ(leitor.Nivel(1), "");
  leitor.GroupRestore(true);
  EXPECT_EQ(leitor.Grupo(), "<novo/>");
}

TEST(PosLastTest, Table) {
  struct Case {
    const char* name;
    std::string sub;
    std::string s;
    std::size_t expected;
  };
  const Case kCases[] = {
      {"last of several", "b", "abcb", 3},
      {"whole text", "abc", "abc", 0},
      {"overlapping occurrences", "aa", "aaaa", 2},
      {"absent", "x", "abc", std::string::npos},
      {"empty substring", "", "abc", std::string::npos},
      {"empty text", "a", "", std::string::npos},
      {"longer than the text", "abcd", "abc", std::string::npos},
      {"at the start only", "ab", "abxaxb", 0},
      {"first character repeated before the match", "Id=\"", "<a Id=\"1\"><b II=\"2\" I", 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PosLast(c.sub, c.s), c.expected);
  }
}

}  // namespace
}  // namespace orvo
