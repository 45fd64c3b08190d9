#include "core/oledate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/error.h"

namespace qm {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Day numbers of 1 January 100 and 31 December 9999 counted from
// 30 December 1899, the range the host's dates cover.
constexpr int64_t kFirstDay = -657434;
constexpr int64_t kLastDay = 2958465;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days since 1 March of year 0 in the proleptic Gregorian calendar; the
// March start puts the leap day at the end of each cycle.
constexpr int64_t DaysFromCivil(int year, int month, int day) {
  const int64_t y = month <= 2 ? year - 1 : year;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yearOfEra = y - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra;
}

void CivilFromDays(int64_t days, DateParts& parts) {
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  parts.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  parts.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  parts.year = static_cast<int>(yearOfEra + era * 400 + (parts.month <= 2 ? 1 : 0));
}

constexpr int64_t kEpoch = DaysFromCivil(1899, 12, 30);

int64_t FloorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

double OleDateFromParts(const DateParts& parts) {
  if (parts.year < 100 || parts.year > 9999) throw RuntimeError(err::kOverflow);
  if (parts.month < 1 || parts.month > 12 || parts.day < 1 ||
      parts.day > DaysInMonth(parts.year, parts.month) || parts.hour < 0 || parts.hour > 23 ||
      parts.minute < 0 || parts.minute > 59 || parts.second < 0 || parts.second > 59) {
    throw RuntimeError(err::kTypeMismatch);
  }
  const auto days = static_cast<double>(DaysFromCivil(parts.year, parts.month, parts.day) - kEpoch);
  const double time = (parts.hour * 3600.0 + parts.minute * 60.0 + parts.second) / kSecondsPerDay;
  // Before the epoch the day counts back but the time still counts forward.
  return days < 0 ? days - time : days + time;
}

DateParts PartsFromOleDate(double date) {
  if (!std::isfinite(date) || date <= static_cast<double>(kFirstDay - 1) ||
      date >= static_cast<double>(kLastDay + 1)) {
    throw RuntimeError(err::kOverflow);
  }
  // On a linear scale the time of day always adds; rounding there to the
  // second carries a time of 23:59:59.6 into the next day.
  const double day = std::trunc(date);
  const double time = std::fabs(date - day);
  int64_t seconds = static_cast<int64_t>(day) * kSecondsPerDay +
                    static_cast<int64_t>(std::llround(time * kSecondsPerDay));
  // The last half second of 9999 stays in 9999.
  constexpr int64_t kLastSecond = (kLastDay + 1) * kSecondsPerDay - 1;
  if (seconds > kLastSecond) seconds = kLastSecond;
  const int64_t dayNumber = FloorDiv(seconds, kSecondsPerDay);
  const int64_t secondOfDay = seconds - dayNumber * kSecondsPerDay;

  DateParts parts;
  CivilFromDays(dayNumber + kEpoch, parts);
  parts.hour = static_cast<int>(secondOfDay / 3600);
  parts.minute = static_cast<int>(secondOfDay / 60 % 60);
  parts.second = static_cast<int>(secondOfDay % 60);
  return parts;
}

std::string IsoDate(double date) {
  const DateParts p = PartsFromOleDate(date);
  char text[32];
  if (p.hour || p.minute || p.second) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", p.year, p.month, p.day);
  }
  return text;
}

}  // namespace qm
