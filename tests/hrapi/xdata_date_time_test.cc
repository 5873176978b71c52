/*
 * Checks date-time text in both directions: FormatXDataDateTime must pick the shortest form that
 * fits the value, and ParseXDataDateTime must take local ISO text and refuse zones and malformed
 * input. At builds expected values from calendar fields, and the last test chains both functions.
 */
#include "hrapi/xdata_date_time.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return EncodeDateTime({y, mo, d, h, mi, s, ms});
}

TEST(XDataDateTimeTest, WritesTheShortestForm) {
  struct Case {
    const char* name;
    DateTime value;
    const char* text;
  };
  // Either half can be dropped: a zero time leaves the date, day part 0 leaves the time. Zero
  // itself lacks both, and the date wins, so the text is not empty.
  const Case kCases[] = {
      {"midnight is a date only", At(2024, 5, 1), "2024-05-01"},
      {"zero seconds drop the seconds", At(2024, 5, 1, 10, 20), "2024-05-01T10:20"},
      {"seconds", At(2024, 5, 1, 10, 20, 30), "2024-05-01T10:20:30"},
      {"milliseconds", At(2024, 5, 1, 10, 20, 30, 45), "2024-05-01T10:20:30.045"},
      {"milliseconds keep zero seconds", At(2024, 5, 1, 10, 20, 0, 500), "2024-05-01T10:20:00.500"},
      {"last millisecond of the day", At(2024, 12, 31, 23, 59, 59, 999), "2024-12-31T23:59:59.999"},
      {"day part 0 is the time only", At(1899, 12, 30, 8, 5), "08:05"},
      {"zero is the base date", 0, "1899-12-30"},
      {"before the base date", At(1899, 12, 29, 6), "1899-12-29T06:00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatXDataDateTime(c.value), c.text);
  }
}

TEST(XDataDateTimeTest, ReadsLocalIsoText) {
  struct Case {
    const char* text;
    DateTime value;
  };
  // Digits after the point are a decimal fraction: .5 is 500 ms, .045 is 45 ms. The seven-digit
  // case gives 123 whether the rest is cut or rounded.
  const Case kCases[] = {
      {"2024-05-01", At(2024, 5, 1)},
      {"20240501", At(2024, 5, 1)},
      {"2024-05-01T10:20", At(2024, 5, 1, 10, 20)},
      {"2024-05-01T10:20:30", At(2024, 5, 1, 10, 20, 30)},
      {"2024-05-01T10:20:30.045", At(2024, 5, 1, 10, 20, 30, 45)},
      {"2024-05-01T10:20:30.5", At(2024, 5, 1, 10, 20, 30, 500)},
      {"2024-05-01T10:20:30.1234567", At(2024, 5, 1, 10, 20, 30, 123)},
      {"20240501T102030", At(2024, 5, 1, 10, 20, 30)},
      {"20240501T1020", At(2024, 5, 1, 10, 20)},
      {"2024-02-29", At(2024, 2, 29)},
      {"10:20:30", At(1899, 12, 30, 10, 20, 30)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto value = ParseXDataDateTime(c.text);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(FormatXDataDateTime(*value), FormatXDataDateTime(c.value));
    // Counted in days, one millisecond is about 1.16e-8, so 1e-9 absorbs floating-point noise yet
    // still catches a value one millisecond off.
    EXPECT_NEAR(*value, c.value, 1e-9);
  }
}

TEST(XDataDateTimeTest, RefusesZonesAndMalformedText) {
  // Separators are all or nothing within a text: 2024-0501 and 10:2030 mix the two styles accepted
  // above.
  const char* kCases[] = {
      "2024-05-01T10:20:30Z",
      "2024-05-01T10:20:30+03:00",
      "2024-05-01T10:20-0300",
      "2024-05-01Z",
      "2024-13-01",
      "2024-02-30",
      "2023-02-29",
      "2024-05-01T24:00",
      "2024-05-01T10:2030",
      "2024-0501",
      "2024-05-01T",
      "2024-05-01T10:20:30.",
      "",
      "ontem",
      "2024-5-1",
      "2024-05-01 10:20",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseXDataDateTime(text).has_value());
  }
}

TEST(XDataDateTimeTest, WrittenTextReadsBackToTheSameValue) {
  for (DateTime value : {At(2024, 5, 1), At(2024, 5, 1, 10, 20), At(2000, 1, 1, 0, 0, 0, 1),
                         At(1899, 12, 30, 23, 59, 59, 999), At(2038, 1, 19, 3, 14, 8)}) {
    const std::string text = FormatXDataDateTime(value);
    SCOPED_TRACE(text);
    auto back = ParseXDataDateTime(text);
    ASSERT_TRUE(back.has_value());
    // Comparing text ignores differences too small to be written. The 1899-12-30 value travels as
    // 23:59:59.999 alone.
    EXPECT_EQ(FormatXDataDateTime(*back), text);
  }
}

}  // namespace
}  // namespace orvo
