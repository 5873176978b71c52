// Date-time values as the system keeps them: a count of days since
// 30 December 1899 with the time of day as the fraction, in local time and
// without a zone; 0 means "no date". Conversions, calendar parts and the
// text formats the program uses.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvo {

using DateTime = double;

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// IsValidDate tells whether year, month and day name a day of the Gregorian
// calendar (29 February only in leap years). The year is not range-checked.
bool IsValidDate(int year, int month, int day);

// EncodeDateTime builds a DateTime from calendar parts (no range checks beyond
// the calendar arithmetic; callers pass valid parts).
DateTime EncodeDateTime(const DateTimeParts& p);
DateTimeParts DecodeDateTime(DateTime dt);

// Now returns the current local date-time, to the millisecond.
DateTime Now();

// FromSystemTime converts a UTC instant to local date-time using the
// machine's time zone at that instant; ToSystemTime is the reverse.
DateTime FromSystemTime(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point ToSystemTime(DateTime dt);

// FromUnixSeconds is FromSystemTime for seconds since the Unix epoch.
DateTime FromUnixSeconds(std::int64_t seconds);

// FormatDateTime renders dt with a pattern of these tokens (others copied):
// yyyy yy mm m dd d hh h nn n ss s zzz, and text between double quotes taken
// literally. "mm"/"m" are always months; minutes are "nn"/"n".
std::string FormatDateTime(std::string_view pattern, DateTime dt);

// ShortDatePtBr gives "dd/mm/yyyy"; LongTimePtBr gives "hh:nn:ss".
std::string ShortDatePtBr(DateTime dt);
std::string LongTimePtBr(DateTime dt);

// DateTimeToStrPtBr gives "dd/mm/yyyy hh:nn:ss", or only the date when the
// time of day is exactly midnight.
std::string DateTimeToStrPtBr(DateTime dt);

// DatePart returns the whole days of dt (the date without the time).
double DatePart(DateTime dt);

}  // namespace orvo
