/*
 * Runs NormalizarNumeroSerie over a table of serials and compares the results byte for byte:
 * spaces go wherever they stand, tabs and line breaks only at the ends, and ASCII letters become
 * upper case while other bytes stay.
 */
#include "certificates/numero_serie.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(NormalizarNumeroSerieTest, SameCertificateWrittenInDifferentWays) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Case kCases[] = {
      {"already normal", "008A0102", "008A0102"},
      {"lower case", "8a0b0c", "8A0B0C"},
      {"spaces anywhere", " 8A 01  02 ", "8A0102"},
      {"line break and tab at the ends", "\t8A0102\r\n", "8A0102"},
      {"control inside is kept", "8A\t01", "8A\t01"},
      {"only blanks", " \r\n\t ", ""},
      {"empty", "", ""},
      {"non-ASCII bytes untouched", "8a\xC3\xA9", "8A\xC3\xA9"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NormalizarNumeroSerie(c.input), c.expected);
  }
}

}  // namespace
}  // namespace orvo
