// The text form of date-time values on the HR back-end's JSON wire: ISO 8601
// local time without a zone, shared by the XData writer and reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace orvo {

// FormatXDataDateTime writes "yyyy-mm-dd" for a value without time of day,
// the time alone when the day part is 0, else date "T" time. The time is
// "hh:nn", "hh:nn:ss" or "hh:nn:ss.zzz", as short as the value allows.
std::string FormatXDataDateTime(DateTime value);

// ParseXDataDateTime reads "yyyy-mm-dd" or "yyyymmdd", optionally followed by
// "T" and "hh:nn", "hh:nn:ss" or "hh:nn:ss.fff" (colons may be left out, all
// of them), or a time alone. Returns nothing for any other text, including a
// value with a zone designator ("Z", "+hh:mm", "-hh:mm"): the program works in
// local time only and will not guess a conversion.
std::optional<DateTime> ParseXDataDateTime(std::string_view text);

}  // namespace orvo
