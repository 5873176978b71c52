/*
 * Drives the blank trimming and splitting helpers through tables of inputs; each row runs under
 * its own trace, so a failure names the row it came from.
 */
#include "util/text_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo {
namespace {

TEST(TrimBlanksTest, EveryByteUpToTheBlankGoesAtBothEnds) {
  struct Case {
    const char* name;
    std::string texto;
    std::string esperado;
  };
  // The first literal is split after \x01 because a hex escape takes every hex digit that follows,
  // the a included.
  const Case kCases[] = {
      {"spaces and controls",
       std::string("\t\r\n \x01"
                   "a b\x1f \x00",
                   10),
       "a b"},
      {"inner blanks stay", " 12 34 ", "12 34"},
      {"byte 33 is not blank", "!a!", "!a!"},
      {"UTF-8 bytes are not blank", "\xc3\xa9", "\xc3\xa9"},
      {"only blanks", " \t ", ""},
      {"empty", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrimBlanks(c.texto), c.esperado);
  }
  EXPECT_EQ(TrimRightBlanks("  a  "), "  a");
}

TEST(SplitTest, KeepsEmptyPieces) {
  struct Case {
    const char* name;
    const char* texto;
    std::vector<std::string_view> esperado;
  };
  // n separators give n + 1 pieces: the four slashes of /a//b/ give five.
  const Case kCases[] = {
      {"two pieces", "1234/2024-05", {"1234", "2024-05"}},
      {"empty inner and outer pieces", "/a//b/", {"", "a", "", "b", ""}},
      {"no separator", "abc", {"abc"}},
      {"empty text", "", {""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Split(c.texto, '/'), c.esperado);
  }
}

}  // namespace
}  // namespace orvo
