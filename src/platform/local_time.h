// The machine's time zone: conversions between instants and the local
// calendar, as the operating system knows them (daylight saving included).
#pragma once

#include <ctime>

namespace orvo {

// LocalCalendar returns the local calendar fields of instant `t`.
std::tm LocalCalendar(std::time_t t);

// InstantOfLocalCalendar returns the instant of local calendar fields; the
// daylight-saving flag is worked out by the system.
std::time_t InstantOfLocalCalendar(std::tm local);

}  // namespace orvo
