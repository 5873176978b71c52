#include "platform/date_time.h"

#include <gtest/gtest.h>
#include <time.h>

#include <optional>

#include "support/environment.h"

namespace orvo {
namespace {

TEST(DateTimeTest, DayCountFromTheEpoch) {
  struct Case {
    DateTimeParts parts;
    double expected;
  };
  const Case kCases[] = {
      {{1899, 12, 30}, 0.0},
      {{1899, 12, 31}, 1.0},
      {{1900, 1, 1}, 2.0},
      {{2000, 1, 1}, 36526.0},
      {{2026, 12, 13, 12, 0, 0, 0}, 46369.5},
      {{2024, 2, 29, 6, 0, 0, 0}, 45351.25},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.parts), c.expected);
    const DateTimeParts back = DecodeDateTime(c.expected);
    EXPECT_EQ(back.year, c.parts.year);
    EXPECT_EQ(back.month, c.parts.month);
    EXPECT_EQ(back.day, c.parts.day);
    EXPECT_EQ(back.hour, c.parts.hour);
  }
}

TEST(DateTimeTest, FormatPatterns) {
  const DateTime t = EncodeDateTime({2026, 3, 4, 5, 6, 7, 89});
  struct Case {
    const char* pattern;
    const char* expected;
  };
  const Case kCases[] = {
      {"yyyy-mm-dd_hhnnss.zzz", "2026-03-04_050607.089"},
      {"dd/mm/yyyy", "04/03/2026"},
      {"hh:nn:ss", "05:06:07"},
      {"d/m/yy h:n:s", "4/3/26 5:6:7"},
      {"\"literal mm\" yyyy", "literal mm 2026"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FormatDateTime(c.pattern, t), c.expected);
  }
  EXPECT_EQ(ShortDatePtBr(t), "04/03/2026");
  EXPECT_EQ(LongTimePtBr(t), "05:06:07");
}

TEST(DateTimeTest, MillisecondRoundingCarriesIntoTheNextDay) {
  const DateTimeParts p = DecodeDateTime(1.0 - 1e-12);
  EXPECT_EQ(p.day, 31);
  EXPECT_EQ(p.hour, 0);
}

// Puts the process in a time zone for a scope: TZ, read again by the C
// library when the scope starts and once the old value is back.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) {
    tz_.emplace().Set("TZ", zone);
    ReadZone();
  }
  ~ScopedZone() {
    tz_.reset();
    ReadZone();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  static void ReadZone() {
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
  }
  std::optional<testing::ScopedEnv> tz_;
};

TEST(DateTimeTest, SystemTimeConvertsThroughTheLocalZone) {
  // The C library's own zone names: the zone database's on Linux; on Windows
  // a name, the hours west of UTC and no daylight saving time (Sao Paulo has
  // kept none since 2019), since it knows no database names.
#ifdef _WIN32
  const ScopedZone zone("BRT3");
#else
  const ScopedZone zone("America/Sao_Paulo");
#endif
  // 2026-01-15 01:30:00 UTC is 2026-01-14 22:30 in Sao Paulo (UTC-3).
  const DateTime local = FromUnixSeconds(1768440600);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", local), "2026-01-14 22:30");
  EXPECT_EQ(std::chrono::system_clock::to_time_t(ToSystemTime(local)), 1768440600);
}

TEST(DateTimeTest, IsValidDateFollowsTheGregorianCalendar) {
  struct Case {
    int year, month, day;
    bool valid;
  };
  const Case kCases[] = {
      {2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
      {2024, 4, 30, true},  {2024, 4, 31, false}, {2024, 12, 31, true}, {2024, 13, 1, false},
      {2024, 0, 10, false}, {2024, 1, 0, false},  {2024, 1, -1, false}, {2024, -1, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
    EXPECT_EQ(IsValidDate(c.year, c.month, c.day), c.valid);
  }
}

}  // namespace
}  // namespace orvo
