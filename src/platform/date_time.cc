/*
 * Converts between day-count values, calendar parts, system clock instants and text. DateTimeParts
 * is the hub: encoding and decoding go through DaysFromCivil and CivilFromDays, with kEpochOffset
 * shifting between the 1970 and 1899 day counts, and the clock conversions add the local calendar
 * on top. Formatting decodes first, so text shows the value rounded to the millisecond. For values
 * below zero the fraction is a magnitude added away from zero, a convention that the encoder and
 * decoder must share.
 */
#include "platform/date_time.h"

#include <cmath>
#include <ctime>

#include "platform/local_time.h"

namespace orvo {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so January and February belong to the previous year and the leap
  // day falls at the year's end.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years; plain integer division
  // would round toward zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Maps March to 0 and February to 11. The -3 wraps in unsigned arithmetic, but the sum wraps
  // back to the right value.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  // Undoes the shift at the end of DaysFromCivil, so day 0 is again 1 March of year 0 and the
  // 400-year eras line up.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days accumulated so far, so that dividing by 365 gives a year of the era
  // from 0 to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // March to July span 153 days, a pattern that repeats from August, so this division finds the
  // month counted from March.
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// The value is -25569, so 1970-01-01 encodes as 25569.
const std::int64_t kEpochOffset = DaysFromCivil(1899, 12, 30);  // days 1970 -> 1899-12-30 (negative)

std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes the table below.
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
}

DateTime EncodeDateTime(const DateTimeParts& p) {
  const std::int64_t days =
      DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kEpochOffset;
  // The time becomes milliseconds over the day's length: 18:00 gives 0.75. Day -1 at 06:00 is
  // stored as -1.25, not -0.75.
  const double frac = (((p.hour * 60.0 + p.minute) * 60.0 + p.second) * 1000.0 + p.millisecond) / kMsPerDay;
  // Before the epoch the fraction counts forward from the (negative) day.
  return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

DateTimeParts DecodeDateTime(DateTime dt) {
  DateTimeParts p;
  // Truncating toward zero and taking the absolute fraction matches the encoder for both signs:
  // -1.25 splits into day -1 and 06:00. Rounding to whole milliseconds absorbs the binary error of
  // the fraction.
  double whole = std::trunc(dt);
  std::int64_t ms = std::llround(std::fabs(dt - whole) * kMsPerDay);
  if (ms >= kMsPerDay) {  // rounding carried into the next day
    ms -= kMsPerDay;
    whole += dt >= 0 ? 1 : -1;
  }
  CivilFromDays(static_cast<std::int64_t>(whole) + kEpochOffset, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

DateTime FromSystemTime(std::chrono::system_clock::time_point tp) {
  using namespace std::chrono;
  const auto ms_total = duration_cast<milliseconds>(tp.time_since_epoch()).count();
  std::int64_t secs = ms_total / 1000;
  int ms = static_cast<int>(ms_total % 1000);
  // Division truncates toward zero, so instants before 1970 can leave a negative remainder. One
  // millisecond before the epoch gives 0 s and -1 ms, which becomes -1 s and 999 ms.
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  const std::tm local = LocalCalendar(t);
  DateTimeParts p{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms};
  return EncodeDateTime(p);
}

std::chrono::system_clock::time_point ToSystemTime(DateTime dt) {
  DateTimeParts p = DecodeDateTime(dt);
  std::tm local{};
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  local.tm_hour = p.hour;
  local.tm_min = p.minute;
  local.tm_sec = p.second;
  std::time_t t = InstantOfLocalCalendar(local);
  // The calendar structure holds whole seconds, so the milliseconds are added back separately.
  return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(p.millisecond);
}

DateTime FromUnixSeconds(std::int64_t seconds) {
  return FromSystemTime(std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
}

DateTime Now() { return FromSystemTime(std::chrono::system_clock::now()); }

// Truncation, not floor, keeps the day the decoder sees: -1.25 gives -1.
double DatePart(DateTime dt) { return std::trunc(dt); }

std::string FormatDateTime(std::string_view pattern, DateTime dt) {
  const DateTimeParts p = DecodeDateTime(dt);
  std::string out;
  std::size_t i = 0;
  // Reads the current i by reference. Near the end substr returns a shorter piece, which simply
  // fails to match.
  auto starts = [&](std::string_view tok) { return pattern.substr(i, tok.size()) == tok; };
  while (i < pattern.size()) {
    // Longer tokens must be tested before their prefixes, or "yyyy" would be taken as two "yy" and
    // "mm" as two single months. Matching is case-sensitive, and a lone 'y' or 'z' is copied as it
    // stands.
    const char c = pattern[i];
    if (c == '"') {
      const std::size_t end = pattern.find('"', i + 1);
      // An unclosed quote makes the rest of the pattern literal.
      const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
      out.append(pattern.substr(i + 1, stop - i - 1));
      i = end == std::string_view::npos ? pattern.size() : end + 1;
    } else if (starts("yyyy")) {
      out += Pad(p.year, 4), i += 4;
    } else if (starts("yy")) {
      out += Pad(p.year % 100, 2), i += 2;
    } else if (starts("zzz")) {
      out += Pad(p.millisecond, 3), i += 3;
    } else if (starts("mm")) {
      out += Pad(p.month, 2), i += 2;
    } else if (starts("dd")) {
      out += Pad(p.day, 2), i += 2;
    } else if (starts("hh")) {
      out += Pad(p.hour, 2), i += 2;
    } else if (starts("nn")) {
      out += Pad(p.minute, 2), i += 2;
    } else if (starts("ss")) {
      out += Pad(p.second, 2), i += 2;
    } else if (c == 'm') {
      out += std::to_string(p.month), ++i;
    } else if (c == 'd') {
      out += std::to_string(p.day), ++i;
    } else if (c == 'h') {
      out += std::to_string(p.hour), ++i;
    } else if (c == 'n') {
      out += std::to_string(p.minute), ++i;
    } else if (c == 's') {
      out += std::to_string(p.second), ++i;
    } else {
      out += c, ++i;
    }
  }
  return out;
}

std::string ShortDatePtBr(DateTime dt) { return FormatDateTime("dd/mm/yyyy", dt); }
std::string LongTimePtBr(DateTime dt) { return FormatDateTime("hh:nn:ss", dt); }

std::string DateTimeToStrPtBr(DateTime dt) {
  const DateTimeParts p = DecodeDateTime(dt);
  // Tests the decoded parts, so a fraction that rounds to 0 ms counts as midnight, while half a
  // second past midnight still prints 00:00:00.
  if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.millisecond == 0) return ShortDatePtBr(dt);
  return ShortDatePtBr(dt) + " " + LongTimePtBr(dt);
}

}  // namespace orvo
