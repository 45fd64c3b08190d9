// OLE dates: days since 30 December 1899 as a double, the time of day as the
// fraction. Before that day the integer part counts back while the fraction
// still counts forward from midnight (-1.25 is 29 December 1899, 06:00).
#pragma once

#include <string>

namespace qm {

struct DateParts {
  int year = 1899;
  int month = 12;
  int day = 30;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Valid for years 100 to 9999; fails with error 6 outside it, and with
// error 13 for a day or time that does not exist.
double OleDateFromParts(const DateParts& parts);

// The days of a month (1 to 12) of a year in the Gregorian calendar.
int DaysInMonth(int year, int month);

// Rounded to the nearest second, as the host's runtime shows dates.
DateParts PartsFromOleDate(double date);

// "yyyy-mm-dd", with " hh:nn:ss" when the date has a time of day: the form
// every locale reads back.
std::string IsoDate(double date);

}  // namespace qm
