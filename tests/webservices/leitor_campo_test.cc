/*
 * Checks how Leitor.RCampo finds a field in XML text and converts it to the requested type. The
 * helpers build a reader for each call, set its group and options, and return a variant whose
 * alternative depends on TipoCampo. Numbers that cannot be read give 0, while malformed dates and
 * unsupported types throw EngineException.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/engine_exception.h"
#include "webservices/leitor.h"

namespace orvo {
namespace {

// The group and the option must be set before RCampo, which works on both. A new reader for each
// call keeps one case from affecting another.
ValorCampo Campo(const std::string& grupo, TipoCampo tipo, const std::string& tag, const std::string& parada = "",
                 bool float_is_int = false) {
  Leitor leitor;
  leitor.SetGrupo(grupo);
  leitor.SetFloatIsIntString(float_is_int);
  return leitor.RCampo(tipo, tag, parada);
}

// The field "campo" of a group holding `conteudo`.
ValorCampo Valor(TipoCampo tipo, const std::string& conteudo, bool float_is_int = false) {
  // No stop tag is passed, so the whole group is searched.
  return Campo("<g><campo>" + conteudo + "</campo></g>", tipo, "campo", "", float_is_int);
}

// Milliseconds are always 0, as the expected values need: the reader drops a fraction of a second.
DateTime Data(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return EncodeDateTime({y, mo, d, h, mi, s, 0});
}

// Where the raw value is taken from, read as tcEsp (the raw text unchanged).
TEST(LeitorRCampoTest, LocatesTheField) {
  struct Case {
    const char* name;
    std::string grupo;
    std::string tag;
    std::string parada;
    std::string expected;
  };
  // A stop tag hides the field only when it comes first in the text; if it is absent or comes
  // later, it has no effect. An absent field and an empty one both give an empty string.
  const Case kCases[] = {
      {"trimmed", "<a><nome>  Ana \r\n</nome></a>", "nome", "", "Ana"},
      {"any letter case in group", "<A><NOME>x</NOME></A>", "nome", "", "x"},
      {"different cases in start and end tag", "<a><Nome>x</nOME></a>", "NOME", "", "x"},
      {"tag trimmed", "<a><nome>x</nome></a>", " nome ", "", "x"},
      {"first occurrence", "<a><nome>1</nome><nome>2</nome></a>", "nome", "", "1"},
      {"start tag with attributes", R"(<a><b>1</b><nome tipo="1">v</nome></a>)", "nome", "", "v"},
      {"nested markup kept", "<a><nome><b>v</b></nome></a>", "nome", "", "<b>v</b>"},
      {"absent", "<a><b>1</b></a>", "nome", "", ""},
      {"empty element", "<a><nome></nome></a>", "nome", "", ""},
      {"self-closing element", "<a><nome/></a>", "nome", "", ""},
      {"longer name is not the field", "<a><nomes>x</nomes></a>", "nome", "", ""},
      {"stop tag before the field", "<a><parada>1</parada><nome>x</nome></a>", "nome", "parada", ""},
      {"stop tag after the field", "<a><nome>x</nome><parada>1</parada></a>", "nome", "parada", "x"},
      {"stop tag absent", "<a><nome>x</nome></a>", "nome", "parada", "x"},
      {"UTF-8 content", "<a><nome>Jo\xC3\xA3o</nome></a>", "nome", "", "Jo\xC3\xA3o"},
      {"entities kept", "<a><nome>A &amp;amp; B</nome></a>", "nome", "", "A &amp;amp; B"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::get<std::string>(Campo(c.grupo, TipoCampo::tcEsp, c.tag, c.parada)), c.expected);
  }
}

TEST(LeitorRCampoTest, Texto) {
  struct Case {
    const char* name;
    std::string conteudo;
    std::string expected;
  };
  // Hex references are taken two digits at a time, each pair a Windows-1252 code: 4142 gives "AB",
  // 80 gives the euro sign, and the last 4 of 414 is dropped. Basic entities are decoded before
  // references, so "&amp;#x41;" ends as "A". Trimming comes last, which also removes blanks
  // written as references.
  const Case kCases[] = {
      {"escaped entity decoded once", "A &amp;amp; B", "A &amp; B"},
      {"CDATA", "<![CDATA[x < y]]>", "x < y"},
      {"CDATA content not decoded", "<![CDATA[a &amp; b]]>", "a &amp; b"},
      {"text around CDATA", "pre <![CDATA[x]]> pos", "pre x pos"},
      {"basic entities", "&lt;b&gt; &quot;q&quot; &#39;s&#39;", "<b> \"q\" 's'"},
      {"named letters not decoded", "a&ccedil;&atilde;o", "a&ccedil;&atilde;o"},
      {"hex references, two digits per character", "&#x41;&#x4142;", "AAB"},
      {"hex reference as a Windows-1252 code", "&#xE7;&#x80;", "\xC3\xA7\xE2\x82\xAC"},
      {"odd last digit ignored", "&#x414;", "A"},
      {"non-hex digits left as text", "a&#xZZ;b", "aZZb"},
      {"reference without semicolon left alone", "&#x41", "&#x41"},
      {"escaped reference decoded", "&amp;#x41;", "A"},
      {"trimmed after decoding", "&#x20;x&#x20;", "x"},
      {"empty", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::get<std::string>(Valor(TipoCampo::tcStr, c.conteudo)), c.expected);
  }
}

TEST(LeitorRCampoTest, Inteiros) {
  struct Case {
    const char* name;
    TipoCampo tipo;
    std::string conteudo;
    ValorCampo expected;
  };
  // Everything but digits is discarded before conversion, so "-12" gives 12 and "1.234,5x" gives
  // 12345. A number too large for 32 bits gives 0 instead of wrapping round.
  const Case kCases[] = {
      {"plain", TipoCampo::tcInt, "201", std::int32_t{201}},
      {"minus sign dropped", TipoCampo::tcInt, "-12", std::int32_t{12}},
      {"not a number", TipoCampo::tcInt, "abc", std::int32_t{0}},
      {"only the digits", TipoCampo::tcInt, "1.234,5x", std::int32_t{12345}},
      {"empty", TipoCampo::tcInt, "", std::int32_t{0}},
      {"beyond 32 bits", TipoCampo::tcInt, "99999999999", std::int32_t{0}},
      {"64-bit", TipoCampo::tcInt64, "99999999999", std::int64_t{99999999999}},
      {"64-bit empty", TipoCampo::tcInt64, "", std::int64_t{0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Comparing the variants also compares the type held, so a 64-bit result for a tcInt field
    // would fail even with an equal number.
    EXPECT_EQ(Valor(c.tipo, c.conteudo), c.expected);
  }
}

TEST(LeitorRCampoTest, Decimais) {
  struct Case {
    const char* name;
    TipoCampo tipo;
    std::string conteudo;
    bool float_is_int;
    double expected;
  };
  // The last separator is the decimal one and earlier ones are dropped: "1.000.000" is read as
  // 1000.000. With float_is_int the digits are divided by a power of ten from the type, so 12345
  // as tcDe2 gives 123.45. Unlike integers, decimals keep their sign, and trailing text makes the
  // whole value 0, not 12.
  const Case kCases[] = {
      {"point", TipoCampo::tcDe2, "1234.56", false, 1234.56},
      {"comma", TipoCampo::tcDe2, "1234,56", false, 1234.56},
      {"thousands point", TipoCampo::tcDe2, "1.234,56", false, 1234.56},
      {"thousands comma", TipoCampo::tcDe2, "1,234.56", false, 1234.56},
      {"several separators, last one counts", TipoCampo::tcDe3, "1.000.000", false, 1000},
      {"negative", TipoCampo::tcDe2, "-3,5", false, -3.5},
      {"integer", TipoCampo::tcDe4, "7", false, 7},
      {"not a number", TipoCampo::tcDe2, "abc", false, 0},
      {"trailing text", TipoCampo::tcDe2, "12a", false, 0},
      {"empty", TipoCampo::tcDe2, "", false, 0},
      {"implied decimals", TipoCampo::tcDe2, "12345", true, 123.45},
      {"implied decimals, ten places", TipoCampo::tcDe10, "12345678901", true, 1.2345678901},
      {"implied decimals, not a number", TipoCampo::tcDe2, "x", true, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(std::get<double>(Valor(c.tipo, c.conteudo, c.float_is_int)), c.expected);
  }
}

TEST(LeitorRCampoTest, DatasEHoras) {
  struct Case {
    const char* name;
    TipoCampo tipo;
    std::string conteudo;
    DateTime expected;
  };
  // A time alone falls on 30 December 1899, and empty content gives 0. Seconds that are missing or
  // not numeric become 0 in an ISO date-time; a bad hour is refused, as the next test shows. The
  // zone is ignored, so 14:07:09 with -03:00 stays 14:07:09.
  const Case kCases[] = {
      {"date", TipoCampo::tcDat, "2024-03-05", Data(2024, 3, 5)},
      {"date of a date-time", TipoCampo::tcDat, "2024-03-05T14:07:09", Data(2024, 3, 5)},
      {"date empty", TipoCampo::tcDat, "", 0},
      {"ISO with fraction and zone, taken as written", TipoCampo::tcDatHor, "2024-03-05T14:07:09.123-03:00",
       Data(2024, 3, 5, 14, 7, 9)},
      {"ISO without seconds", TipoCampo::tcDatHor, "2024-03-05T14:07", Data(2024, 3, 5, 14, 7, 0)},
      {"ISO with non-numeric seconds", TipoCampo::tcDatHor, "2024-03-05T14:07:xx", Data(2024, 3, 5, 14, 7, 0)},
      {"day first, T", TipoCampo::tcDatHor, "05/03/2024T14:07:09", Data(2024, 3, 5, 14, 7, 9)},
      {"day first, blank", TipoCampo::tcDatHor, "05/03/2024 14:07:09", Data(2024, 3, 5, 14, 7, 9)},
      {"day first, no separator", TipoCampo::tcDatHor, "05/03/202414:07:09", Data(2024, 3, 5, 14, 7, 9)},
      {"date-time empty", TipoCampo::tcDatHor, "", 0},
      {"time", TipoCampo::tcHor, "14:07:09", Data(1899, 12, 30, 14, 7, 9)},
      {"compact date", TipoCampo::tcDatCFe, "20240305", Data(2024, 3, 5)},
      {"compact time", TipoCampo::tcHorCFe, "140709", Data(1899, 12, 30, 14, 7, 9)},
      {"due date", TipoCampo::tcDatVcto, "05/03/2024", Data(2024, 3, 5)},
      {"compact date-time", TipoCampo::tcDatHorCFe, "20240305140709", Data(2024, 3, 5, 14, 7, 9)},
      {"bank slip date", TipoCampo::tcDatBol, "05032024", Data(2024, 3, 5)},
      {"leap day", TipoCampo::tcDat, "2024-02-29", Data(2024, 2, 29)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Dates come back wrapped in DataHora, so the variant tells them from a plain decimal.
    EXPECT_DOUBLE_EQ(std::get<DataHora>(Valor(c.tipo, c.conteudo)).valor, c.expected);
  }
}

TEST(LeitorRCampoTest, InvalidContentThrowsWithTheFieldAndItsText) {
  struct Case {
    const char* name;
    TipoCampo tipo;
    std::string conteudo;
  };
  // Calendar and clock limits are checked: 2023 has no 29 February, and hour 24 is refused. The
  // unsupported types throw even for content that looks usable, such as "1,5" for tcDe1.
  const Case kCases[] = {
      {"date-time without time", TipoCampo::tcDatHor, "2024-03-05"},
      {"non-numeric hour", TipoCampo::tcDatHor, "2024-03-05Txx:07:09"},
      {"non-numeric month", TipoCampo::tcDat, "2024-3-5"},
      {"impossible day", TipoCampo::tcDat, "2023-02-29"},
      {"impossible hour", TipoCampo::tcDatHor, "2024-03-05T24:00:00"},
      {"time without seconds", TipoCampo::tcHor, "14:07"},
      {"unsupported tcBoolStr", TipoCampo::tcBoolStr, "true"},
      {"unsupported tcStrOrig", TipoCampo::tcStrOrig, "x"},
      {"unsupported tcNumStr", TipoCampo::tcNumStr, "1"},
      {"unsupported tcDe1", TipoCampo::tcDe1, "1,5"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      Campo("<g><dhRecepcao>" + c.conteudo + "</dhRecepcao></g>", c.tipo, "dhRecepcao");
      // ADD_FAILURE records the failure and lets the loop go on to the remaining cases, where FAIL
      // would leave the test.
      ADD_FAILURE() << "no exception";
    } catch (const EngineException& e) {
      // The tag is asked for as dhRecepcao but appears in capitals in the message, while the
      // content is repeated as it was written.
      EXPECT_EQ(std::string(e.what()), "Tag <DHRECEPCAO> com conteúdo inválido. " + c.conteudo);
    }
  }
}

}  // namespace
}  // namespace orvo
