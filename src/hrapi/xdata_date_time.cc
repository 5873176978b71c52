/*
 * Converts between DateTime values and their wire text, with DateTimeParts as the middle form in
 * both directions. Writing drops the smaller time parts when they are zero, and reading takes the
 * written forms as well as compact ones. The parsing helpers move one position through the text
 * and return false at the first mismatch, which ParseXDataDateTime turns into an empty result.
 */
#include "hrapi/xdata_date_time.h"

#include <cmath>
#include <cstdint>

namespace orvo {
namespace {

// Width is a minimum: 7 at width 3 gives "007", while a longer number is kept whole.
void Append(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

// Zero seconds are still written when milliseconds follow, so 8:05 with 250 ms gives
// "08:05:00.250", but "08:05" without them.
std::string FormatTime(const DateTimeParts& p) {
  std::string out;
  Append(out, p.hour, 2);
  out += ':';
  Append(out, p.minute, 2);
  if (p.second == 0 && p.millisecond == 0) return out;
  out += ':';
  Append(out, p.second, 2);
  if (p.millisecond == 0) return out;
  out += '.';
  Append(out, p.millisecond, 3);
  return out;
}

// Reads exactly `count` digits at `pos`, advancing it.
bool Digits(std::string_view s, std::size_t& pos, std::size_t count, int& value) {
  // The length is checked before any character is read. A non-digit leaves pos where it was,
  // though value may already hold part of the number.
  if (pos + count > s.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

bool ParseDate(std::string_view s, DateTimeParts& p) {
  std::size_t pos = 0;
  // The length alone picks the form, 10 for "2024-03-09" and 8 for "20240309". It also keeps the
  // separator reads below within the text.
  const bool extended = s.size() == 10;
  if (s.size() != 8 && !extended) return false;
  if (!Digits(s, pos, 4, p.year)) return false;
  if (extended && s[pos++] != '-') return false;
  if (!Digits(s, pos, 2, p.month)) return false;
  if (extended && s[pos++] != '-') return false;
  if (!Digits(s, pos, 2, p.day)) return false;
  return IsValidDate(p.year, p.month, p.day);
}

bool ParseTime(std::string_view s, DateTimeParts& p) {
  std::size_t pos = 0;
  // The third character decides for the whole time, so "08:0530" and "0805:30" both fail.
  const bool extended = s.size() > 2 && s[2] == ':';
  if (!Digits(s, pos, 2, p.hour)) return false;
  if (extended && s[pos++] != ':') return false;
  if (!Digits(s, pos, 2, p.minute)) return false;
  if (pos < s.size()) {
    if (extended && s[pos++] != ':') return false;
    if (!Digits(s, pos, 2, p.second)) return false;
  }
  if (pos < s.size()) {
    // A point with no digit after it is refused.
    if (s[pos++] != '.' || pos == s.size()) return false;
    // A fraction of a second of any precision, kept to the millisecond.
    double scale = 100;
    double ms = 0;
    for (; pos < s.size(); ++pos) {
      const char c = s[pos];
      if (c < '0' || c > '9') return false;
      // Each digit weighs a tenth of the one before: ".5" gives 500, and ".2579" adds up to 257.9,
      // which is cut to 257 rather than rounded.
      ms += (c - '0') * scale;
      scale /= 10;
    }
    p.millisecond = static_cast<int>(std::floor(ms));
  }
  return p.hour <= 23 && p.minute <= 59 && p.second <= 59;
}

}  // namespace

std::string FormatXDataDateTime(DateTime value) {
  const DateTimeParts p = DecodeDateTime(value);
  const bool has_time = p.hour != 0 || p.minute != 0 || p.second != 0 || p.millisecond != 0;
  std::string out;
  // A value of exactly 0 has neither day nor time and is written as a date, so the text is never
  // empty.
  if (!has_time || std::trunc(value) != 0) {
    Append(out, p.year, 4);
    out += '-';
    Append(out, p.month, 2);
    out += '-';
    Append(out, p.day, 2);
    if (!has_time) return out;
    out += 'T';
  }
  return out + FormatTime(p);
}

std::optional<DateTime> ParseXDataDateTime(std::string_view text) {
  DateTimeParts p;
  const std::size_t t = text.find('T');
  std::string_view date = text.substr(0, t);
  std::string_view time = t == std::string_view::npos ? std::string_view() : text.substr(t + 1);
  // This comes before the date branch because "08:05:30" has the eight characters of a compact
  // date. A time alone therefore needs its colons; "0805" is tried as a date and fails.
  if (t == std::string_view::npos && text.find(':') != std::string_view::npos) {
    // A time alone: the form written for a value whose day part is 0.
    if (!ParseTime(text, p)) return std::nullopt;
    return EncodeDateTime(p);
  }
  if (!ParseDate(date, p)) return std::nullopt;
  // Testing for the "T" itself, not for text after it, makes a date with a bare trailing "T" fail.
  if (t != std::string_view::npos && !ParseTime(time, p)) return std::nullopt;
  return EncodeDateTime(p);
}

}  // namespace orvo
