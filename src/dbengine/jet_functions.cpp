/*
 * Gives SQLite the functions that Jet's SQL expressions call, with Jet's handling of Null, dates,
 * rounding and errors. RegisterJetFunctions puts the table's entries on a connection under
 * prefixed names, and SQLite then enters through Call, which turns the arguments into Variants,
 * runs the implementation and turns its result back. SQLite has no date type, so a date travels as
 * a number carrying a subtype, set by ToSqlite or MarkAsDate and read by FromSqlite. A failure
 * reaches SQLite as message text only; the full error waits in a variable of the thread, where
 * PendingFunctionError finds it by that text.
 */
#include "dbengine/jet_functions.h"

#include <cmath>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/oledate.h"
#include "core/variant.h"
#include "dbengine/jet_errors.h"
#include "dbengine/jet_like.h"

namespace qm::dbengine {

namespace {

using Arguments = std::vector<Variant>;
using Implementation = Variant (*)(const Arguments&, const Locale&);

// ---- values in and out ----

Variant FromSqlite(sqlite3_value* value) {
  // The subtype is all that tells a date from a plain number; without it 45000 is read as a Long.
  const bool date = sqlite3_value_subtype(value) == kDateSubtype;
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
      return Variant::Null();
    case SQLITE_INTEGER: {
      const sqlite3_int64 number = sqlite3_value_int64(value);
      if (date) return Variant::Date(static_cast<double>(number));
      // SQLite integers have 64 bits and a Long 32, so 3000000000 becomes a Double instead of
      // being cut.
      if (number >= std::numeric_limits<int32_t>::min() &&
          number <= std::numeric_limits<int32_t>::max())
        return Variant::Long(static_cast<int32_t>(number));
      return Variant::Double(static_cast<double>(number));
    }
    case SQLITE_FLOAT:
      if (date) return Variant::Date(sqlite3_value_double(value));
      return Variant::Double(sqlite3_value_double(value));
    case SQLITE_TEXT: {
      // The text is fetched before its length: sqlite3_value_text may convert the value to UTF-8,
      // and the byte count must be that of the converted form.
      auto text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      return Variant(
          FromUtf8(std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(value)))));
    }
    default:
      // Binary data has no text, number or date: the runtime's functions
      // refuse a byte array as well.
      throw RuntimeError(err::kTypeMismatch);
  }
}

// Gives an implementation's result to SQLite in the storage forms the tables use: True as -1,
// dates as marked doubles, Empty and Null alike as NULL. Types without a case of their own,
// Currency among them, leave as doubles.
void ToSqlite(sqlite3_context* context, const Variant& value) {
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null:
      sqlite3_result_null(context);
      return;
    case VarType::Boolean:
      sqlite3_result_int(context, value.BoolValue() ? -1 : 0);
      return;
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
      sqlite3_result_int64(context, value.IntegerValue());
      return;
    case VarType::String: {
      const std::string text = ToUtf8(value.StringValue());
      // The string dies with this block, so SQLITE_TRANSIENT makes SQLite take its own copy.
      sqlite3_result_text(context, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      return;
    }
    case VarType::Date:
      sqlite3_result_double(context, value.FloatValue());
      sqlite3_result_subtype(context, kDateSubtype);
      return;
    default:
      sqlite3_result_double(context, ToDouble(value, EnglishUsLocale()));
  }
}

// Passes its one argument through and marks it as a date when it is a number. NULL and text keep
// their form and get no mark.
void MarkAsDate(sqlite3_context* context, int, sqlite3_value** values) {
  sqlite3_result_value(context, values[0]);
  const int type = sqlite3_value_type(values[0]);
  if (type == SQLITE_FLOAT || type == SQLITE_INTEGER) sqlite3_result_subtype(context, kDateSubtype);
}

// Functions that read and give subtypes say so, where SQLite asks for it.
#ifdef SQLITE_RESULT_SUBTYPE
constexpr int kSubtypeFlags = SQLITE_SUBTYPE | SQLITE_RESULT_SUBTYPE;
#else
constexpr int kSubtypeFlags = SQLITE_SUBTYPE;
#endif

// The last failure of a function on this thread, left by Call. Success does not clear it, so a
// reader must match it against SQLite's message before using it.
thread_local std::optional<RunTimeError> tPendingError;

// ---- conversions the functions share ----

// Halves go to the even neighbour, as the runtime's Long conversion does.
int32_t ToLong(const Variant& value, const Locale& locale) {
  // Rounding comes before the range check, so 2147483647.4 still fits while 2147483647.5 goes to
  // the even 2147483648 and overflows. The negated test also catches NaN, for which each
  // comparison is false.
  const double rounded = RoundHalfEven(ToDouble(value, locale));
  if (!(rounded >= std::numeric_limits<int32_t>::min() &&
        rounded <= std::numeric_limits<int32_t>::max()))
    throw RuntimeError(err::kOverflow);
  return static_cast<int32_t>(rounded);
}

// A length or number of characters. The sign is tested after rounding, so -0.5 becomes 0 and is
// accepted, while -1 is an invalid call.
int32_t Count(const Variant& value, const Locale& locale) {
  const int32_t count = ToLong(value, locale);
  if (count < 0) throw RuntimeError(err::kInvalidCall);
  return count;
}

// Looks at `count` arguments from `first` on, stopping at the end of the list if that comes
// sooner.
bool AnyNull(const Arguments& args, size_t first, size_t count) {
  for (size_t i = first; i < first + count && i < args.size(); ++i)
    if (args[i].IsNull()) return true;
  return false;
}

Text Upper(TextView text) {
  Text out(text);
  for (char16_t& c : out) {
    // Covers a to z and the Latin-1 letters, whose capitals lie 0x20 lower: 0xE9 becomes 0xC9.
    // 0xF7 is the division sign, and the capital of 0xFF lies outside Latin-1, at 0x178. Other
    // characters stay as they are.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
      c -= 0x20;
    else if (c == 0xFF)
      c = 0x178;
  }
  return out;
}

Text Lower(TextView text) {
  Text out(text);
  for (char16_t& c : out) {
    // The way back from Upper's one capital outside Latin-1; the rest is left to FoldCase.
    if (c == 0x178)
      c = 0xFF;
    else
      c = FoldCase(c);
  }
  return out;
}

// An OLE date as a count of days that runs forward through the time of day
// also before 1900 (-1.25, 29 December 1899 06:00, is -0.75), so that times
// can be added and subtracted.
double Linear(double oleDate) {
  if (oleDate >= 0) return oleDate;
  const double day = std::ceil(oleDate);
  return day + (day - oleDate);
}

// The inverse of Linear: -0.75 has the floor -1 and the fraction 0.25, which gives -1.25 again.
// From day 0 on the two forms are the same.
double FromLinear(double linear) {
  const double day = std::floor(linear);
  const double fraction = linear - day;
  return day >= 0 ? linear : day - fraction;
}

// Division that rounds down, where C++ rounds towards zero: FloorDiv(-1, 7) is -1, not 0. Counts
// that cross day 0 depend on it.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Year and month moved on by a number of months; the day kept where the
// month has it, else the month's last day (31 January and a month is the
// last of February).
double AddMonths(double oleDate, int64_t months) {
  DateParts parts = PartsFromOleDate(oleDate);
  // Months are counted from zero so that division splits them cleanly. January 2024 less one month
  // is 2024 * 12 + 0 - 1 = 24287, which gives year 2023 and remainder 11, December.
  const int64_t total = parts.year * int64_t{12} + (parts.month - 1) + months;
  const int64_t year = FloorDiv(total, 12);
  if (year < 100 || year > 9999) throw RuntimeError(err::kInvalidCall);
  parts.year = static_cast<int>(year);
  parts.month = static_cast<int>(total - year * 12) + 1;
  // Cut to the new month's length only after year and month are set, since February's length
  // depends on the year.
  parts.day = std::min(parts.day, DaysInMonth(parts.year, parts.month));
  return OleDateFromParts(parts);
}

enum class Interval { Year, Quarter, Month, Day, Week, CalendarWeek, Hour, Minute, Second };

// Letter case does not count, and "y" means the same as "d". An unknown spelling is an invalid
// call.
Interval ReadInterval(const Variant& value, const Locale& locale) {
  const Text name = FoldCase(ToText(value, locale));
  static const std::pair<TextView, Interval> kIntervals[] = {
      {u"yyyy", Interval::Year},       {u"q", Interval::Quarter}, {u"m", Interval::Month},
      {u"y", Interval::Day},           {u"d", Interval::Day},     {u"w", Interval::Week},
      {u"ww", Interval::CalendarWeek}, {u"h", Interval::Hour},    {u"n", Interval::Minute},
      {u"s", Interval::Second}};
  for (const auto& [spelling, interval] : kIntervals)
    if (name == spelling) return interval;
  throw RuntimeError(err::kInvalidCall);
}

// Rounds to the nearest second, so that the small errors of a day fraction do not move a time
// across a minute or hour boundary.
int64_t WholeSeconds(double oleDate) { return std::llround(Linear(oleDate) * 86400.0); }

// ---- the functions ----

Variant IIf(const Arguments& a, const Locale& locale) {
  // A Null condition counts as false. Call has converted both branches by now, so a binary value
  // in the branch not taken still fails.
  return !a[0].IsNull() && ToBoolean(a[0], locale) ? a[1] : a[2];
}

// In a query, Nz without a second argument gives empty text.
Variant Nz(const Arguments& a, const Locale&) {
  if (!a[0].IsNull()) return a[0];
  return a.size() > 1 ? a[1] : Variant(Text());
}

Variant IsNull(const Arguments& a, const Locale&) { return Variant(a[0].IsNull()); }

Variant Left(const Arguments& a, const Locale& l) {
  // The count is checked before the text is looked at, so a negative count fails even when the
  // text is Null. Right and Mid keep the same order.
  const int32_t count = Count(a[1], l);
  if (a[0].IsNull()) return Variant::Null();
  return Variant(ToText(a[0], l).substr(0, static_cast<size_t>(count)));
}

Variant Right(const Arguments& a, const Locale& l) {
  const size_t count = static_cast<size_t>(Count(a[1], l));
  if (a[0].IsNull()) return Variant::Null();
  const Text text = ToText(a[0], l);
  // A count longer than the text gives the whole text; the test keeps the unsigned subtraction
  // from wrapping.
  return Variant(text.substr(text.size() > count ? text.size() - count : 0));
}

Variant Mid(const Arguments& a, const Locale& l) {
  const int32_t start = ToLong(a[1], l);
  if (start < 1) throw RuntimeError(err::kInvalidCall);
  const size_t count = a.size() > 2 ? static_cast<size_t>(Count(a[2], l)) : Text::npos;
  if (a[0].IsNull()) return Variant::Null();
  const Text text = ToText(a[0], l);
  // A start past the end gives empty text. Without this test substr would throw an exception that
  // Call does not catch.
  if (static_cast<size_t>(start) > text.size()) return Variant(Text());
  // Positions count from 1 and substr from 0: Mid("abcdef", 3, 2) is substr(2, 2), "cd".
  return Variant(text.substr(static_cast<size_t>(start) - 1, count));
}

Variant Len(const Arguments& a, const Locale& l) {
  if (a[0].IsNull()) return Variant::Null();
  // Counts UTF-16 units, so a character outside the basic plane counts as 2. A number is measured
  // by its text.
  return Variant::Long(static_cast<int32_t>(ToText(a[0], l).size()));
}

Variant UCase(const Arguments& a, const Locale& l) {
  return a[0].IsNull() ? Variant::Null() : Variant(Upper(ToText(a[0], l)));
}

Variant LCase(const Arguments& a, const Locale& l) {
  return a[0].IsNull() ? Variant::Null() : Variant(Lower(ToText(a[0], l)));
}

// The runtime's trimming takes spaces only, not tabs or line breaks.
Variant Trimmed(const Arguments& a, const Locale& l, bool left, bool right) {
  if (a[0].IsNull()) return Variant::Null();
  Text text = ToText(a[0], l);
  const size_t first = left ? text.find_first_not_of(u' ') : 0;
  // Reached when the left side is trimmed and nothing but spaces, or nothing at all, is there.
  if (first == Text::npos) return Variant(Text());
  const size_t last = right ? text.find_last_not_of(u' ') : text.size() - 1;
  // When RTrim finds only spaces, last is npos and first 0; the unsigned sum wraps to a length of
  // 0, which gives empty text.
  return Variant(text.substr(first, last - first + 1));
}

Variant Trim(const Arguments& a, const Locale& l) { return Trimmed(a, l, true, true); }
Variant LTrim(const Arguments& a, const Locale& l) { return Trimmed(a, l, true, false); }
Variant RTrim(const Arguments& a, const Locale& l) { return Trimmed(a, l, false, true); }

// InStr([start,] text, sought [, compare]): compare 0 is exact, 1 (and, as
// Jet compares text, the default) ignores letter case.
Variant InStr(const Arguments& a, const Locale& l) {
  size_t first = 0;
  size_t start = 1;
  // With three arguments the first is taken as the start, so a comparison mode can be given only
  // together with a start.
  if (a.size() >= 3) {
    if (a[0].IsNull()) throw RuntimeError(err::kInvalidUseOfNull);
    const int32_t given = ToLong(a[0], l);
    if (given < 1) throw RuntimeError(err::kInvalidCall);
    start = static_cast<size_t>(given);
    first = 1;
  }
  bool exact = false;
  if (a.size() == 4) {
    const int32_t compare = ToLong(a[3], l);
    if (compare != 0 && compare != 1) throw RuntimeError(err::kInvalidCall);
    exact = compare == 0;
  }
  // A Null text or sought text gives Null, but only after start and compare have been found valid.
  if (AnyNull(a, first, 2)) return Variant::Null();
  const Text text = ToText(a[first], l);
  const Text sought = ToText(a[first + 1], l);
  // This comes before the test for an empty sought text, so searching empty text gives 0 even for
  // an empty sought text.
  if (start > text.size()) return Variant::Long(0);
  if (sought.empty()) return Variant::Long(static_cast<int32_t>(start));
  const size_t found = exact ? text.find(sought, start - 1) : FindNoCase(text, sought, start - 1);
  // The position counts from the beginning of the text, not from the start: InStr(3, "banana",
  // "an") searches from index 2, finds index 3 and gives 4.
  return Variant::Long(found == Text::npos ? 0 : static_cast<int32_t>(found + 1));
}

// One body for Year, Month, Day, Hour, Minute and Second; the template argument picks the member
// of DateParts to return.
template <int DateParts::*Part>
Variant DatePart(const Arguments& a, const Locale& l) {
  if (a[0].IsNull()) return Variant::Null();
  return Variant::Long(PartsFromOleDate(ToDate(a[0], l)).*Part);
}

// Years 0 to 29 are 2000 to 2029, 30 to 99 are 1930 to 1999; a month or day
// past its range carries into the next (month 13 is January of the next
// year, day 0 the last day of the month before).
Variant DateSerial(const Arguments& a, const Locale& l) {
  if (AnyNull(a, 0, 3)) throw RuntimeError(err::kInvalidUseOfNull);
  int64_t year = ToLong(a[0], l);
  if (year >= 0 && year < 30)
    year += 2000;
  else if (year >= 30 && year < 100)
    year += 1900;
  const int64_t month = ToLong(a[1], l);
  const int64_t day = ToLong(a[2], l);
  if (year < 100 || year > 9999) throw RuntimeError(err::kInvalidCall);
  const double firstOfMonth =
      AddMonths(OleDateFromParts({static_cast<int>(year), 1, 1}), month - 1);
  const double date = firstOfMonth + static_cast<double>(day - 1);
  PartsFromOleDate(date);  // error 6 past the dates there are
  return Variant::Date(date);
}

Variant DateAdd(const Arguments& a, const Locale& l) {
  // The interval is read before the Null test, so an unknown one fails even when the date is Null.
  // DateDiff does the same.
  const Interval interval = ReadInterval(a[0], l);
  if (AnyNull(a, 1, 2)) return Variant::Null();
  const int64_t count = ToLong(a[1], l);
  const double date = ToDate(a[2], l);
  double result = 0;
  switch (interval) {
    case Interval::Year:
      result = AddMonths(date, count * 12);
      break;
    case Interval::Quarter:
      result = AddMonths(date, count * 3);
      break;
    case Interval::Month:
      result = AddMonths(date, count);
      break;
    case Interval::Day:
    // "w" adds single days, just as "d" does; seven at a time takes "ww".
    case Interval::Week:
      result = FromLinear(Linear(date) + static_cast<double>(count));
      break;
    case Interval::CalendarWeek:
      result = FromLinear(Linear(date) + static_cast<double>(count * 7));
      break;
    case Interval::Hour:
    case Interval::Minute:
    case Interval::Second: {
      const int64_t unit = interval == Interval::Hour     ? 3600
                           : interval == Interval::Minute ? 60
                                                          : 1;
      // Adds in whole seconds and divides once at the end, so that repeated fractions of a day do
      // not build up error.
      result = FromLinear(static_cast<double>(WholeSeconds(date) + count * unit) / 86400.0);
      break;
    }
  }
  PartsFromOleDate(result);  // error 6 past the dates there are
  return Variant::Date(result);
}

// The number of interval boundaries crossed from the first date to the
// second: DateDiff("yyyy", #12/31/2024#, #1/1/2025#) is 1.
Variant DateDiff(const Arguments& a, const Locale& l) {
  const Interval interval = ReadInterval(a[0], l);
  if (AnyNull(a, 1, 2)) return Variant::Null();
  const double first = ToDate(a[1], l);
  const double second = ToDate(a[2], l);
  const DateParts p1 = PartsFromOleDate(first);
  const DateParts p2 = PartsFromOleDate(second);
  // Whole days on the linear scale, so that the time of day does not count: 23:00 to 01:00 the
  // next day is one day, also before 1900.
  const int64_t days1 = static_cast<int64_t>(std::floor(Linear(first)));
  const int64_t days2 = static_cast<int64_t>(std::floor(Linear(second)));
  int64_t result = 0;
  switch (interval) {
    case Interval::Year:
      result = p2.year - p1.year;
      break;
    case Interval::Quarter:
      // Quarters numbered through the years: 31 March to 1 April 2024 is 2024 * 4 + 1 less 2024 *
      // 4 + 0, so 1.
      result = (p2.year * 4 + (p2.month - 1) / 3) - (p1.year * 4 + (p1.month - 1) / 3);
      break;
    case Interval::Month:
      result = (p2.year * 12 + p2.month) - (p1.year * 12 + p1.month);
      break;
    case Interval::Day:
      result = days2 - days1;
      break;
    case Interval::Week:
      // Full spans of seven days, not boundaries: 13 days give 1 whatever weekday they start on.
      result = (days2 - days1) / 7;
      break;
    case Interval::CalendarWeek:  // weeks start on Sunday; day 0 is a Saturday
      result = FloorDiv(days2 - 1, 7) - FloorDiv(days1 - 1, 7);
      break;
    case Interval::Hour:
      // Counts the hour marks passed, not hours elapsed: 09:59 to 10:00 is 1. Rounding down keeps
      // this true before day 0.
      result = FloorDiv(WholeSeconds(second), 3600) - FloorDiv(WholeSeconds(first), 3600);
      break;
    case Interval::Minute:
      result = FloorDiv(WholeSeconds(second), 60) - FloorDiv(WholeSeconds(first), 60);
      break;
    case Interval::Second:
      result = WholeSeconds(second) - WholeSeconds(first);
      break;
  }
  // Seconds over about 68 years no longer fit a Long and are given as a Double.
  if (result < std::numeric_limits<int32_t>::min() || result > std::numeric_limits<int32_t>::max())
    return Variant::Double(static_cast<double>(result));
  return Variant::Long(static_cast<int32_t>(result));
}

double LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0. It may report second 60 for a leap second, which
  // is held at 59.
  return OleDateFromParts({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                           local.tm_min, std::min(local.tm_sec, 59)});
}

Variant Now(const Arguments&, const Locale&) { return Variant::Date(LocalNow()); }
Variant Today(const Arguments&, const Locale&) { return Variant::Date(std::floor(LocalNow())); }

// Whole numbers stay as they are; Int goes down, Fix towards zero.
Variant WholePart(const Arguments& a, const Locale& l, double (*step)(double)) {
  if (a[0].IsNull()) return Variant::Null();
  switch (a[0].Type()) {
    case VarType::Long:
      return a[0];
    default:
      // Anything but a Long comes back as a Double, a date included, which thereby loses its date
      // mark. Int(-2.5) is -3, Fix(-2.5) is -2.
      return Variant::Double(step(ToDouble(a[0], l)));
  }
}

Variant Int(const Arguments& a, const Locale& l) {
  return WholePart(a, l, [](double x) { return std::floor(x); });
}

Variant Fix(const Arguments& a, const Locale& l) {
  return WholePart(a, l, [](double x) { return std::trunc(x); });
}

// Halves go to the even neighbour: Round(2.5) is 2, Round(0.125, 2) 0.12.
Variant Round(const Arguments& a, const Locale& l) {
  const int32_t decimals = a.size() > 1 ? ToLong(a[1], l) : 0;
  if (decimals < 0 || decimals > 22) throw RuntimeError(err::kInvalidCall);
  if (a[0].IsNull()) return Variant::Null();
  if (a[0].Type() == VarType::Long) return a[0];
  const double value = ToDouble(a[0], l);
  // Should this overflow to infinity, or the value be NaN, the negated test below is true as well
  // and the value comes back unrounded.
  const double scaled = value * std::pow(10.0, decimals);
  // Past 2^53 a double has no digits after the point to round.
  if (!(std::fabs(scaled) < 9007199254740992.0)) return Variant::Double(value);
  return Variant::Double(RoundHalfEven(scaled) / std::pow(10.0, decimals));
}

Variant CStr(const Arguments& a, const Locale& l) {
  // The conversion functions refuse Null with an error, unlike the text and number functions,
  // which pass it on.
  if (a[0].IsNull()) throw RuntimeError(err::kInvalidUseOfNull);
  return Variant(ToText(a[0], l));
}

Variant CLng(const Arguments& a, const Locale& l) {
  if (a[0].IsNull()) throw RuntimeError(err::kInvalidUseOfNull);
  return Variant::Long(ToLong(a[0], l));
}

Variant CDbl(const Arguments& a, const Locale& l) {
  if (a[0].IsNull()) throw RuntimeError(err::kInvalidUseOfNull);
  return Variant::Double(ToDouble(a[0], l));
}

Variant CDate(const Arguments& a, const Locale& l) {
  if (a[0].IsNull()) throw RuntimeError(err::kInvalidUseOfNull);
  return Variant::Date(ToDate(a[0], l));
}

Variant CInt(const Arguments& a, const Locale& l) {
  if (a[0].IsNull()) throw RuntimeError(err::kInvalidUseOfNull);
  return Variant::Integer(ToInteger(a[0], l));
}

Variant CBool(const Arguments& a, const Locale& l) {
  if (a[0].IsNull()) throw RuntimeError(err::kInvalidUseOfNull);
  return Variant(ToBoolean(a[0], l));
}

// To ten-thousandths, halves to the even neighbour.
Variant CCur(const Arguments& a, const Locale& l) {
  if (a[0].IsNull()) throw RuntimeError(err::kInvalidUseOfNull);
  // 1.23456 becomes 12345.6 and is rounded to 12346 ten-thousandths, that is 1.2346.
  const double scaled = RoundHalfEven(ToDouble(a[0], l) * 10000.0);
  // As a double this literal is 2^63, one more than int64_t holds, so the comparison must be
  // strict or the cast could overflow.
  constexpr double kLimit = 9223372036854775807.0;
  if (!(scaled > -kLimit && scaled < kLimit)) throw RuntimeError(err::kOverflow);
  return Variant::Money(Currency{static_cast<int64_t>(scaled)});
}

Variant Sgn(const Arguments& a, const Locale& l) {
  if (a[0].IsNull()) return Variant::Null();
  const double value = ToDouble(a[0], l);
  return Variant::Long(value > 0 ? 1 : value < 0 ? -1 : 0);
}

// 1 for the first day of the week: Sunday, or the day `first` names (1
// Sunday .. 7 Saturday; 0 is the system's, Sunday here).
Variant Weekday(const Arguments& a, const Locale& l) {
  int32_t first = a.size() > 1 ? ToLong(a[1], l) : 1;
  // The first day is checked and 0 turned into Sunday before the Null test, so a bad value fails
  // even for a Null date.
  if (first < 0 || first > 7) throw RuntimeError(err::kInvalidCall);
  if (first == 0) first = 1;
  if (a[0].IsNull()) return Variant::Null();
  const int64_t days = static_cast<int64_t>(std::floor(Linear(ToDate(a[0], l))));
  // Day 0 is a Saturday, hence the 6. In C++ the remainder of a negative number is negative, so
  // dates further back need 7 added.
  const int64_t sundayBased = (days + 6) % 7 < 0 ? (days + 6) % 7 + 7 : (days + 6) % 7;  // 0 Sunday
  // Turns the week so that `first` becomes 1. 1 January 1900 is day 2, a Monday: sundayBased is 1,
  // which gives 2 by default and 1 when `first` is 2.
  return Variant::Long(static_cast<int32_t>((sundayBased - (first - 1) + 7) % 7 + 1));
}

// Every occurrence, left to right, letter case counting (the runtime's
// default comparison).
Variant Replace(const Arguments& a, const Locale& l) {
  if (AnyNull(a, 0, 3)) throw RuntimeError(err::kInvalidUseOfNull);
  const Text text = ToText(a[0], l);
  const Text sought = ToText(a[1], l);
  // Empty text would match everywhere, so the text is returned unchanged.
  if (sought.empty()) return Variant(text);
  return Variant(ReplaceAll(text, sought, ToText(a[2], l)));
}

// No longer than a value a statement may read.
constexpr int32_t kLongestMadeText = 16 * 1024 * 1024;

Variant Space(const Arguments& a, const Locale& l) {
  if (a[0].IsNull()) return Variant::Null();
  const int32_t count = Count(a[0], l);
  // Checked before the string is made, so a huge count fails with an error instead of taking the
  // memory.
  if (count > kLongestMadeText) throw RunTimeError(14, u"Out of string space");
  return Variant(Text(static_cast<size_t>(count), u' '));
}

Variant FormatValue(const Arguments& a, const Locale& l) {
  if (a[0].IsNull()) return Variant::Null();
  // A missing pattern and a Null one both give the value's plain text.
  if (a.size() < 2 || a[1].IsNull()) return Variant(ToText(a[0], l));
  return Variant(Format(a[0], ToText(a[1], l), l));
}

Variant Concat(const Arguments& a, const Locale& l) {
  bool allNull = true;
  Text joined;
  for (const Variant& part : a) {
    allNull = allNull && part.IsNull();
    joined += ToText(part, l);
  }
  // The result is Null only when each part is Null; a single part that is not makes it text.
  return allNull ? Variant::Null() : Variant(joined);
}

// Called as like(pattern, text), as SQLite calls the function behind LIKE.
Variant Like(const Arguments& a, const Locale& l) {
  // The pattern comes first, so a[0] is the pattern and a[1] the text, while JetLike takes them
  // the other way round. No answer from it means a malformed pattern, which is an error, not a
  // mismatch.
  if (a[0].IsNull() || a[1].IsNull()) return Variant::Null();
  const std::optional<bool> matches = JetLike(ToText(a[1], l), ToText(a[0], l));
  if (!matches) throw RunTimeError(93, u"Invalid pattern string");
  return Variant(*matches);
}

struct Entry {
  JetFunction function;
  Implementation implementation;
};

// Each row holds Jet's spelling, the fewest and most arguments, the kind of the result column and
// the code to run. A new function needs only a row here: lookup and registration both walk this
// table.
const Entry kFunctions[] = {
    {{"IIf", 3, 3, ColumnKind::ByStorage}, IIf},
    {{"Nz", 1, 2, ColumnKind::ByStorage}, Nz},
    {{"IsNull", 1, 1, ColumnKind::Boolean}, IsNull},
    {{"Left", 2, 2, ColumnKind::String}, Left},
    {{"Right", 2, 2, ColumnKind::String}, Right},
    {{"Mid", 2, 3, ColumnKind::String}, Mid},
    {{"Len", 1, 1, ColumnKind::ByStorage}, Len},
    {{"UCase", 1, 1, ColumnKind::String}, UCase},
    {{"LCase", 1, 1, ColumnKind::String}, LCase},
    {{"Trim", 1, 1, ColumnKind::String}, Trim},
    {{"LTrim", 1, 1, ColumnKind::String}, LTrim},
    {{"RTrim", 1, 1, ColumnKind::String}, RTrim},
    {{"InStr", 2, 4, ColumnKind::ByStorage}, InStr},
    {{"Year", 1, 1, ColumnKind::ByStorage}, DatePart<&DateParts::year>},
    {{"Month", 1, 1, ColumnKind::ByStorage}, DatePart<&DateParts::month>},
    {{"Day", 1, 1, ColumnKind::ByStorage}, DatePart<&DateParts::day>},
    {{"Hour", 1, 1, ColumnKind::ByStorage}, DatePart<&DateParts::hour>},
    {{"Minute", 1, 1, ColumnKind::ByStorage}, DatePart<&DateParts::minute>},
    {{"Second", 1, 1, ColumnKind::ByStorage}, DatePart<&DateParts::second>},
    {{"DateSerial", 3, 3, ColumnKind::Date}, DateSerial},
    {{"DateAdd", 3, 3, ColumnKind::Date}, DateAdd},
    {{"DateDiff", 3, 3, ColumnKind::ByStorage}, DateDiff},
    {{"Now", 0, 0, ColumnKind::Date}, Now},
    {{"Date", 0, 0, ColumnKind::Date}, Today},
    {{"Int", 1, 1, ColumnKind::ByStorage}, Int},
    {{"Fix", 1, 1, ColumnKind::ByStorage}, Fix},
    {{"Round", 1, 2, ColumnKind::ByStorage}, Round},
    {{"CStr", 1, 1, ColumnKind::String}, CStr},
    {{"CLng", 1, 1, ColumnKind::ByStorage}, CLng},
    {{"CDbl", 1, 1, ColumnKind::Double}, CDbl},
    {{"CDate", 1, 1, ColumnKind::Date}, CDate},
    {{"Format", 1, 2, ColumnKind::String}, FormatValue},
    {{"CInt", 1, 1, ColumnKind::ByStorage}, CInt},
    {{"CBool", 1, 1, ColumnKind::Boolean}, CBool},
    {{"CCur", 1, 1, ColumnKind::Currency}, CCur},
    {{"Sgn", 1, 1, ColumnKind::ByStorage}, Sgn},
    {{"Weekday", 1, 2, ColumnKind::ByStorage}, Weekday},
    {{"Replace", 3, 3, ColumnKind::String}, Replace},
    {{"Space", 1, 1, ColumnKind::String}, Space},
};

// What Call needs for one function on one connection. It holds its own copies of locale and name,
// as SQLite may call long after registration; SQLite deletes it through the callback given in
// Register.
struct Registered {
  Implementation implementation;
  Locale locale;
  std::string name;  // as Jet spells it, for the error message
  int fewest;
  int most;
};

// The one entry point SQLite has for the table's functions, Concat and Like. RunTimeError is
// caught here and reported as an SQL error, because it must not unwind through SQLite's C code.
void Call(sqlite3_context* context, int count, sqlite3_value** values) {
  auto* registered = static_cast<Registered*>(sqlite3_user_data(context));
  try {
    // The translation checks the count; a call written to the registered
    // name itself is checked here.
    if (count < registered->fewest || count > registered->most)
      throw RuntimeError(err::kInvalidCall);
    Arguments args;
    args.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) args.push_back(FromSqlite(values[i]));
    ToSqlite(context, registered->implementation(args, registered->locale));
  } catch (const RunTimeError& failure) {
    const Text description = failure.Description() + u" in " + FromUtf8(registered->name);
    // The kept error and SQLite's message are built from the same description, which is what lets
    // PendingFunctionError pair them.
    tPendingError.emplace(JetError(failure.Number(), description));
    const std::string message = ToUtf8(description);
    sqlite3_result_error(context, message.data(), static_cast<int>(message.size()));
  }
}

void Register(sqlite3* connection, const char* sqlName, const JetFunction& function,
              Implementation implementation, const Locale& locale) {
  auto* registered = new Registered{implementation, locale, function.name, function.fewestArguments,
                                    function.mostArguments};
  // Now and Date answer differently from one call to the next.
  const bool deterministic = function.fewestArguments > 0 || function.mostArguments > 0;
  // SQLite may compute a deterministic call with constant arguments once and reuse the result,
  // which would freeze the clock for Now and Date.
  const int flags = SQLITE_UTF8 | kSubtypeFlags | (deterministic ? SQLITE_DETERMINISTIC : 0);
  // The -1 lets SQLite accept any number of arguments, so the limits are left to Call. SQLite runs
  // the deleter when the function is replaced, when the connection closes, and also when this
  // registration fails.
  sqlite3_create_function_v2(connection, sqlName, -1, flags, registered, Call, nullptr, nullptr,
                             [](void* data) { delete static_cast<Registered*>(data); });
}

}  // namespace

// Finds a function by Jet's name in any letter case, or gives nullptr. The pointer leads into the
// static table and stays valid. The functions behind & and LIKE are not in the table and are not
// found here.
const JetFunction* FindJetFunction(TextView name) {
  const std::string wanted = ToUtf8(name);
  for (const Entry& entry : kFunctions) {
    if (EqualsNoCase(wanted, entry.function.name)) return &entry.function;
  }
  return nullptr;
}

// "Round" becomes "jet_round". The prefix keeps Jet's versions from replacing SQLite's own
// functions of the same name, such as round, trim and replace.
Text RegisteredName(const JetFunction& function) {
  return u"jet_" + FoldCase(FromUtf8(function.name));
}

void RegisterJetFunctions(sqlite3* connection, const Locale& locale) {
  for (const Entry& entry : kFunctions) {
    const std::string name = ToUtf8(RegisteredName(entry.function));
    Register(connection, name.c_str(), entry.function, entry.implementation, locale);
  }
  static const JetFunction kConcat{"&", 1, 1000, ColumnKind::String};
  static const JetFunction kLike{"Like", 2, 2, ColumnKind::Boolean};
  Register(connection, ToUtf8(kConcatFunction).c_str(), kConcat, Concat, locale);
  // SQLite runs the function named "like" for its LIKE operator, so this changes what LIKE means
  // for the whole connection.
  Register(connection, "like", kLike, Like, locale);
  sqlite3_create_function_v2(connection, ToUtf8(kDateMarker).c_str(), 1,
                             SQLITE_UTF8 | SQLITE_DETERMINISTIC | kSubtypeFlags, nullptr,
                             MarkAsDate, nullptr, nullptr, nullptr);
}

// Must be asked on the thread that ran the statement. An older error with a different text gives
// nullptr, and the pointer holds only until the next function failure on this thread.
const RunTimeError* PendingFunctionError(std::string_view sqliteMessage) {
  if (!tPendingError || ToUtf8(tPendingError->Description()) != sqliteMessage) return nullptr;
  return &*tPendingError;
}

}  // namespace qm::dbengine
