/*
 * Table tests for four XML text helpers: detecting a UTF-8 declaration, adding one, removing
 * declarations and spotting a signature element. The rows pin down plain text matching, not XML
 * parsing, including results that a real parser would not give. Each loop names its row with
 * SCOPED_TRACE and uses EXPECT_EQ, so one failing row does not hide the rest.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/xml_helpers.h"

namespace orvo {
namespace {

// The exact text, 38 bytes long, that GarantirXmlUTF8 is expected to put in front.
const std::string kDeclaracao = R"(<?xml version="1.0" encoding="UTF-8"?>)";

TEST(DeclaraUTF8Test, Table) {
  struct Case {
    const char* name;
    std::string texto;
    bool expected;
  };
  // A true result needs "encoding" followed by "utf-8", in any letter case, within the first 50
  // bytes. Only the first "utf-8" counts: when it comes before "encoding", a later one does not
  // help.
  const Case kCases[] = {
      {"declared", kDeclaracao + "<a/>", true},
      {"apostrophes, lower case", "<?xml version='1.0' encoding='utf-8'?><a/>", true},
      {"any letter case", R"(<?XML VERSION="1.0" ENCODING="Utf-8"?><a/>)", true},
      {"other encoding", R"(<?xml version="1.0" encoding="ISO-8859-1"?><a/>)", false},
      {"no encoding", R"(<?xml version="1.0"?><a>utf-8</a>)", false},
      {"utf-8 before encoding", "<a>utf-8 encoding</a>", false},
      {"first utf-8 before encoding, another after", "<a>utf-8 encoding utf-8</a>", false},
      // "UTF-8" starts at byte 46: only "UTF-" lies in the first 50.
      {"utf-8 beyond byte 50", R"(<?xml version="1.0" standalone="no" encoding="UTF-8"?>)", false},
      {"declaration beyond byte 50", std::string(45, ' ') + kDeclaracao, false},
      {"empty", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeclaraUTF8(c.texto), c.expected);
  }
}

TEST(GarantirXmlUTF8Test, Table) {
  struct Case {
    const char* name;
    std::string texto;
    std::string expected;
  };
  // Text that already declares UTF-8 comes back unchanged, quotes and case included. Otherwise the
  // declaration is put in front, even of an empty string or of another declaration, which leaves
  // two in the result.
  const Case kCases[] = {
      {"already declared", "<?xml version='1.0' encoding='utf-8'?><a/>", "<?xml version='1.0' encoding='utf-8'?><a/>"},
      {"no declaration", "<soap:Envelope/>", kDeclaracao + "<soap:Envelope/>"},
      {"other declaration is kept after the new one", R"(<?xml version="1.0" encoding="ISO-8859-1"?><a/>)",
       kDeclaracao + R"(<?xml version="1.0" encoding="ISO-8859-1"?><a/>)"},
      {"empty", "", kDeclaracao},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GarantirXmlUTF8(c.texto), c.expected);
  }
}

TEST(RetirarDeclaracaoXmlTest, Table) {
  struct Case {
    const char* name;
    std::string texto;
    bool todas;
    std::string expected;
  };
  const std::string kDuas = R"(<?xml version="1.0"?><a/><?xml version="1.0"?><b/>)";
  // With todas false only the first instruction goes; with true, further copies go too, but only
  // when identical to the first. In "?><?x?>a" the search for the end starts after the opening
  // mark at byte 2, so bytes 2 to 6 are cut and "?>a" remains.
  const Case kCases[] = {
      {"leading declaration", kDeclaracao + "<a/>", false, "<a/>"},
      {"no declaration", "<a/>", false, "<a/>"},
      {"unclosed declaration", R"(<?xml version="1.0" <a/>)", true, R"(<?xml version="1.0" <a/>)"},
      {"first only", kDuas, false, R"(<a/><?xml version="1.0"?><b/>)"},
      {"every copy", kDuas, true, "<a/><b/>"},
      {"only exact copies", R"(<?xml version="1.0"?><a/><?xml version="1.1"?><b/>)", true,
       R"(<a/><?xml version="1.1"?><b/>)"},
      {"first processing instruction anywhere", "<a/><?pi x?><b/>", false, "<a/><b/>"},
      {"closing mark before the opening one is not the end", "?><?x?>a", false, "?>a"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RetirarDeclaracaoXml(c.texto, c.todas), c.expected);
  }
}

TEST(XmlAssinadoTest, Table) {
  struct Case {
    const char* name;
    std::string texto;
    bool expected;
  };
  // The match wants the element name right after "<", in any letter case, so a namespace prefix or
  // the bare word in text gives false.
  const Case kCases[] = {
      {"signature element", R"(<eSocial><evt/><Signature xmlns="x"><SignedInfo/></Signature></eSocial>)", true},
      {"upper case", "<eSocial><SIGNATURE/></eSocial>", true},
      {"lower case", "<eSocial><signature/></eSocial>", true},
      {"prefixed signature is not seen", "<eSocial><ds:Signature/></eSocial>", false},
      {"the word in text", "<a>signature</a>", false},
      {"unsigned", "<eSocial><evtAdmissao/></eSocial>", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XmlAssinado(c.texto), c.expected);
  }
}

}  // namespace
}  // namespace orvo
