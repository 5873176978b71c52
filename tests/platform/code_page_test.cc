/*
 * Checks the conversion between Windows-1252 and UTF-8 in both directions, together with the UTF-8
 * validity test. Text that came from Windows-1252 must survive the round trip unchanged, while
 * UTF-8 that has no Windows-1252 form, or is malformed, loses its content to question marks.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(CodePageTest, Cp1252ToUtf8) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Each pair must hold both ways. Byte 80 is U+20AC, hence three UTF-8 bytes, while 81 has no
  // assigned character and becomes U+0081, written C2 81. The last pair needs its length given, or
  // the string would end at the NUL.
  const Case kCases[] = {
      {"abc", "abc"},
      {"\xE7", "\xC3\xA7"},                                                  // ç
      {"\x80", "\xE2\x82\xAC"},                                              // €
      {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // undefined bytes keep their value
      {"\xC3\xA7", "\xC3\x83\xC2\xA7"},                                      // UTF-8 bytes read one per character
      {std::string("\0x", 2), std::string("\0x", 2)},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Cp1252ToUtf8(c.in), c.out);
    EXPECT_EQ(Utf8ToCp1252(c.out), c.in);
  }
}

TEST(CodePageTest, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_TRUE(IsValidUtf8(Cp1252ToUtf8(all)));
}

TEST(CodePageTest, NonAsciiAnywhereInLongAsciiText) {
  // ASCII is copied in runs; the byte after a run may fall on any offset.
  for (std::size_t antes = 0; antes < 20; ++antes) {
    SCOPED_TRACE(antes);
    const std::string cp1252 = std::string(antes, 'a') + "\xE7" + std::string(17, 'b') + "\x80";
    const std::string utf8 = std::string(antes, 'a') + "\xC3\xA7" + std::string(17, 'b') + "\xE2\x82\xAC";
    EXPECT_EQ(Cp1252ToUtf8(cp1252), utf8);
    EXPECT_EQ(Utf8ToCp1252(utf8), cp1252);
    EXPECT_TRUE(IsValidUtf8(utf8));
    // The byte after C3 is 'b', not a continuation byte, so the text is invalid wherever the run
    // of ASCII ends.
    EXPECT_FALSE(IsValidUtf8(std::string(antes, 'a') + "\xC3" + std::string(17, 'b')));
  }
}

// A well-formed character without a mapping costs one "?" however many bytes it has, but malformed
// input costs one per rejected byte: three for the surrogate, two for the overlong form. After a
// cut sequence, reading resumes at the next byte, so "(" is kept.
TEST(CodePageTest, UnmappableAndInvalidBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");    // CJK
  EXPECT_EQ(Utf8ToCp1252("a\xC3(b"), "a?(b");      // truncated sequence
  EXPECT_EQ(Utf8ToCp1252("\xED\xA0\x80"), "???");  // surrogate
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??");       // overlong
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
  EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
}

}  // namespace
}  // namespace orvo
