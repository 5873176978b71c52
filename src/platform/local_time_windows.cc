/*
 * Converts through the C runtime's localtime_s and mktime, which use the process's time-zone
 * setting.
 */
#include "platform/local_time.h"

namespace orvo {

std::tm LocalCalendar(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

std::time_t InstantOfLocalCalendar(std::tm local) {
  local.tm_isdst = -1;
  return mktime(&local);
}

}  // namespace orvo
