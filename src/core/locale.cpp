#include "core/locale.h"

namespace qm {

DateOrder Locale::ShortDateOrder() const {
  constexpr size_t kAbsent = Text::npos;
  size_t day = kAbsent, month = kAbsent, year = kAbsent;
  bool quoted = false;  // text in single quotes is literal, even its letters
  for (size_t i = 0; i < shortDate.size(); ++i) {
    const char16_t c = shortDate[i];
    if (c == u'\'') quoted = !quoted;
    if (quoted) continue;
    if ((c == u'd' || c == u'D') && day == kAbsent) day = i;
    if ((c == u'M' || c == u'm') && month == kAbsent) month = i;
    if ((c == u'y' || c == u'Y') && year == kAbsent) year = i;
  }
  // A pattern without all three parts says nothing about the order; the
  // month-first default matches the default pattern.
  if (day == kAbsent || month == kAbsent || year == kAbsent) return DateOrder::MonthDayYear;
  if (year < day && year < month) return DateOrder::YearMonthDay;
  return day < month ? DateOrder::DayMonthYear : DateOrder::MonthDayYear;
}

Locale EnglishUsLocale() { return Locale{}; }

}  // namespace qm
