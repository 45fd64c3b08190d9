// The user's regional settings, as the platform reports them. Plain data: the
// core formats and parses with it but never asks the system itself.
#pragma once

#include <array>

#include "core/text.h"

namespace qm {

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

struct Locale {
  char16_t dateSeparator = u'/';
  char16_t timeSeparator = u':';
  char16_t decimalSign = u'.';
  // The short date pattern in the system's notation: d, dd, M, MM, yy, yyyy
  // and literal separators ("M/d/yyyy", "dd/MM/yyyy", "dd.MM.yy").
  Text shortDate = u"M/d/yyyy";
  // Abbreviated month names in the user's language, January first.
  std::array<Text, 12> monthAbbreviations = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};

  // Day, month and year order of the short date pattern.
  DateOrder ShortDateOrder() const;
};

// United States English: month first, "/" and ":", "." decimals.
Locale EnglishUsLocale();

}  // namespace qm
