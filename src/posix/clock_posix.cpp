#include "posix/clock_posix.h"

#include <time.h>

#include "core/error.h"
#include "core/oledate.h"

namespace qm::posix {

double PosixClock::Now() {
  const time_t seconds = ::time(nullptr);
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr)
    throw RuntimeError(err::kOverflow);  // a clock beyond the years a date can hold
  DateParts parts;
  parts.year = local.tm_year + 1900;
  parts.month = local.tm_mon + 1;
  parts.day = local.tm_mday;
  parts.hour = local.tm_hour;
  parts.minute = local.tm_min;
  // A leap second shows as the last second of its minute.
  parts.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return OleDateFromParts(parts);
}

double PosixClock::MonotonicSeconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace qm::posix
