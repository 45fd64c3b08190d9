#include "core/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include "core/error.h"
#include "core/oledate.h"

namespace qm {
namespace {

constexpr int kSignificantDigits = 15;

// A number as decimal digits and the count of them that stand before the
// point, which may be negative or exceed the digits: 0.0012 is "12", -2.
struct DecimalDigits {
  std::string digits;
  int pointPosition = 0;
};

DecimalDigits ToSignificantDigits(double magnitude) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                    std::chars_format::scientific, kSignificantDigits - 1);
  const std::string_view text(buffer, result.ptr - buffer);  // d.dddde±xx
  const size_t e = text.find('e');
  DecimalDigits out;
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  int exponent = 0;
  const std::string_view exponentText = text.substr(e + 1);
  const char* begin = exponentText.data() + (exponentText.front() == '+' ? 1 : 0);
  std::from_chars(begin, exponentText.data() + exponentText.size(), exponent);
  out.pointPosition = exponent + 1;
  return out;
}

// Rounds in decimal, so that 2.345 (2.34499.. in binary, 2.34500000000000
// at fifteen digits) becomes 2.35: halves away from zero.
DecimalDigits RoundToDecimals(DecimalDigits number, int decimals) {
  const int keep = number.pointPosition + decimals;
  if (keep < 0) return {"", -decimals};
  if (keep >= static_cast<int>(number.digits.size())) {
    number.digits.append(static_cast<size_t>(keep) - number.digits.size(), '0');
    return number;
  }
  const bool roundUp = number.digits[static_cast<size_t>(keep)] >= '5';
  number.digits.resize(static_cast<size_t>(keep));
  if (roundUp) {
    int i = keep - 1;
    for (; i >= 0 && number.digits[static_cast<size_t>(i)] == '9'; --i) {
      number.digits[static_cast<size_t>(i)] = '0';
    }
    if (i >= 0) {
      ++number.digits[static_cast<size_t>(i)];
    } else {
      number.digits.insert(number.digits.begin(), '1');
      ++number.pointPosition;
    }
  }
  return number;
}

// ASCII characters, each its unit.
void AppendAscii(Text& out, std::string_view ascii) {
  const size_t at = out.size();
  out.resize(at + ascii.size());
  for (size_t i = 0; i < ascii.size(); ++i) out[at + i] = static_cast<char16_t>(ascii[i]);
}

// The digits of `value` after as many zeros as make them `width` long.
void AppendDigits(Text& out, uint64_t value, size_t width) {
  // Written from the last digit back, and appended at once: a date or an
  // amount on every line appends a few of them.
  char16_t digits[20];
  char16_t* const end = digits + std::size(digits);
  char16_t* first = end;
  do {
    *--first = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  const auto size = static_cast<size_t>(end - first);
  if (size < width) out.append(width - size, u'0');
  out.append(first, size);
}

// The number's digits after as many zeros as make them `width` long.
void AppendPadded(Text& out, int value, size_t width) {
  if (value < 0) out += u'-';
  AppendDigits(out, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value),
               width);
}

bool IsAsciiLetter(char16_t c, char lower) { return c == lower || c == lower - ('a' - 'A'); }

size_t RunLength(TextView pattern, size_t start, char lower) {
  size_t end = start;
  while (end < pattern.size() && IsAsciiLetter(pattern[end], lower)) ++end;
  return end - start;
}

// "0", "00.000", "0.": zeros before and after an optional point.
bool IsNumberPattern(TextView pattern, size_t& minimumIntegerDigits, int& decimals, bool& point) {
  const size_t dot = pattern.find(u'.');
  const TextView integer = pattern.substr(0, dot);
  const TextView fraction = dot == TextView::npos ? TextView{} : pattern.substr(dot + 1);
  auto allZeros = [](TextView part) { return part.find_first_not_of(u'0') == TextView::npos; };
  if (integer.empty() || !allZeros(integer) || !allZeros(fraction)) return false;
  minimumIntegerDigits = integer.size();
  decimals = static_cast<int>(fraction.size());
  point = dot != TextView::npos;
  return true;
}

// A number's digits, the value taken to fifteen significant digits.
DecimalDigits SignificantDigitsOf(double value) {
  if (!std::isfinite(value)) throw RuntimeError(err::kOverflow);
  return ToSignificantDigits(std::fabs(value));
}

// An amount's digits from its count of ten-thousandths, exactly: below
// 10^15 of them an amount has at most fifteen significant digits, which its
// double keeps, so these are the digits its double would give (without the
// zeros after them). False for a larger amount.
constexpr uint64_t kExactBelow = 1'000'000'000'000'000;

// An amount's count of ten-thousandths, its sign aside.
uint64_t MagnitudeOf(Currency amount) {
  return amount.scaled < 0 ? 0 - static_cast<uint64_t>(amount.scaled)
                           : static_cast<uint64_t>(amount.scaled);
}

bool CurrencyDigits(Currency amount, DecimalDigits& out) {
  const uint64_t magnitude = MagnitudeOf(amount);
  if (magnitude >= kExactBelow) return false;
  char buffer[24];
  char* end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
  out.digits.assign(buffer, end);
  // Zero stands before the point, as the double's "0.0e+00" puts it.
  out.pointPosition = magnitude == 0 ? 1 : static_cast<int>(end - buffer) - 4;
  return true;
}

// The digits rounded to `decimals` after the point, with the sign of a
// value that does not round to zero.
void WriteFixed(Text& out, const DecimalDigits& magnitude, bool negativeValue, int decimals,
                const Locale& locale) {
  const DecimalDigits number = RoundToDecimals(magnitude, decimals);
  // Rounding leaves exactly `decimals` digits after the point; zeros in
  // front give a value below one its "0".
  const std::string_view digits = number.digits;
  const auto width = static_cast<size_t>(decimals) + 1;
  const size_t zeros = digits.size() < width ? width - digits.size() : 0;
  const size_t integerCount = zeros + digits.size() - static_cast<size_t>(decimals);
  const size_t integerZeros = std::min(zeros, integerCount);
  const size_t integerDigits = integerCount - integerZeros;

  // A value that rounds to zero shows no sign.
  const bool negative = negativeValue && digits.find_first_not_of('0') != std::string_view::npos;
  out.clear();
  if (negative) out += u'-';
  out.append(integerZeros, u'0');
  AppendAscii(out, digits.substr(0, integerDigits));
  if (decimals > 0) {
    out += locale.decimalSign;
    out.append(zeros - integerZeros, u'0');
    AppendAscii(out, digits.substr(integerDigits));
  }
}

// An amount rounded to at most four decimals in whole numbers: the digits
// CurrencyDigits gives it, rounded as RoundToDecimals rounds them (the first
// digit dropped is 5 or more just when the remainder is half the unit or
// more), without writing them out first. False where those do not apply.
bool WriteAmount(Text& out, Currency amount, int decimals, const Locale& locale) {
  constexpr uint64_t kPowers[] = {1, 10, 100, 1000, 10000};
  const uint64_t magnitude = MagnitudeOf(amount);
  if (magnitude >= kExactBelow || decimals > 4) return false;
  const uint64_t unit = kPowers[4 - decimals];
  const uint64_t rounded = (magnitude + unit / 2) / unit;
  const uint64_t scale = kPowers[decimals];
  out.clear();
  // A value that rounds to zero shows no sign.
  if (amount.scaled < 0 && rounded != 0) out += u'-';
  AppendDigits(out, rounded / scale, 1);
  if (decimals == 0) return true;
  out += locale.decimalSign;
  AppendDigits(out, rounded % scale, static_cast<size_t>(decimals));
  return true;
}

void FormatNumberInto(Text& out, const Variant& value, size_t minimumIntegerDigits, int decimals,
                      bool point, const Locale& locale) {
  if (value.Type() == VarType::Currency) {
    const Currency amount = value.CurrencyValue();
    if (!WriteAmount(out, amount, decimals, locale)) {
      DecimalDigits magnitude;
      if (!CurrencyDigits(amount, magnitude)) magnitude = SignificantDigitsOf(amount.ToDouble());
      WriteFixed(out, magnitude, amount.scaled < 0, decimals, locale);
    }
  } else {
    const double number = ToDouble(value, locale);
    WriteFixed(out, SignificantDigitsOf(number), number < 0, decimals, locale);
  }
  const size_t integerStart = !out.empty() && out.front() == u'-' ? 1 : 0;
  const size_t integerEnd = std::min(out.find(locale.decimalSign, integerStart), out.size());
  const size_t integerDigits = integerEnd - integerStart;
  if (integerDigits < minimumIntegerDigits) {
    out.insert(integerStart, minimumIntegerDigits - integerDigits, u'0');
  }
  if (point && decimals == 0) out += locale.decimalSign;
}

// Day of the year, 1 January being 1.
int DayOfYear(const DateParts& parts) {
  DateParts newYear;
  newYear.year = parts.year;
  newYear.month = 1;
  newYear.day = 1;
  DateParts day = parts;
  day.hour = day.minute = day.second = 0;
  return static_cast<int>(OleDateFromParts(day) - OleDateFromParts(newYear)) + 1;
}

// One run of a date letter in the host's patterns ("dd", "mmm", "yyyy");
// false for a run it does not define, which then stands as written.
bool AppendDateToken(Text& out, char lower, size_t run, bool minutesFollowHour,
                     const DateParts& parts, const Locale& locale) {
  switch (lower) {
    case 'd':
      if (run > 2) return false;
      AppendPadded(out, parts.day, run);
      return true;
    case 'm':
      if (minutesFollowHour && run <= 2) {
        AppendPadded(out, parts.minute, run);
      } else if (run <= 2) {
        AppendPadded(out, parts.month, run);
      } else if (run == 3) {
        out += locale.monthAbbreviations[static_cast<size_t>(parts.month - 1)];
      } else {
        return false;
      }
      return true;
    case 'y':
      if (run == 1) {
        AppendPadded(out, DayOfYear(parts), 1);
      } else if (run == 2) {
        AppendPadded(out, parts.year % 100, 2);
      } else if (run == 4) {
        AppendPadded(out, parts.year, 1);
      } else {
        return false;
      }
      return true;
    case 'h':
    case 'n':
    case 's': {
      if (run > 2) return false;
      const int value = lower == 'h' ? parts.hour : lower == 'n' ? parts.minute : parts.second;
      AppendPadded(out, value, run);
      return true;
    }
    default:
      return false;
  }
}

Text FormatDatePattern(double date, TextView pattern, const Locale& locale) {
  const DateParts parts = PartsFromOleDate(date);
  Text out;
  bool afterHour = false;  // an hour with at most separators since
  for (size_t i = 0; i < pattern.size();) {
    const char16_t c = pattern[i];
    if (c == u'\\' && i + 1 < pattern.size()) {
      out += pattern[i + 1];
      i += 2;
      afterHour = false;
      continue;
    }
    if (c == u'"') {
      const size_t close = std::min(pattern.find(u'"', i + 1), pattern.size());
      out.append(pattern.substr(i + 1, close - i - 1));
      i = close + 1;
      afterHour = false;
      continue;
    }
    if (c == u'/' || c == u':') {
      out += c == u'/' ? locale.dateSeparator : locale.timeSeparator;
      ++i;
      continue;
    }
    const char lower = c < 0x80 ? static_cast<char>(c | 0x20) : '\0';
    if (lower == 'd' || lower == 'm' || lower == 'y' || lower == 'h' || lower == 'n' ||
        lower == 's') {
      const size_t run = RunLength(pattern, i, lower);
      if (!AppendDateToken(out, lower, run, afterHour, parts, locale)) {
        out.append(pattern.substr(i, run));
      }
      afterHour = lower == 'h';
      i += run;
      continue;
    }
    out += c;
    afterHour = false;
    ++i;
  }
  return out;
}

}  // namespace

Text FormatFixed(double value, int decimals, const Locale& locale) {
  if (decimals < 0) throw RuntimeError(err::kInvalidCall);
  Text text;
  WriteFixed(text, SignificantDigitsOf(value), value < 0, decimals, locale);
  return text;
}

Text FormatShortDate(double oleDate, const Locale& locale) {
  Text out;
  out.reserve(locale.shortDate.size() + 4);
  FormatShortDateInto(out, oleDate, locale);
  return out;
}

void FormatShortDateInto(Text& out, double oleDate, const Locale& locale) {
  const DateParts parts = PartsFromOleDate(oleDate);
  const TextView pattern = locale.shortDate;
  out.clear();
  for (size_t i = 0; i < pattern.size();) {
    const char16_t c = pattern[i];
    if (c == u'\'') {  // quoted literal text
      const size_t close = std::min(pattern.find(u'\'', i + 1), pattern.size());
      out.append(pattern.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    const char lower = c < 0x80 ? static_cast<char>(c | 0x20) : '\0';
    const size_t run =
        (lower == 'd' || lower == 'm' || lower == 'y') ? RunLength(pattern, i, lower) : 0;
    if (run == 0) {
      out += c;
      ++i;
      continue;
    }
    if (lower == 'd' && run <= 2) {
      AppendPadded(out, parts.day, run);
    } else if (lower == 'm' && run <= 2) {
      AppendPadded(out, parts.month, run);
    } else if (lower == 'm' && run == 3) {
      out += locale.monthAbbreviations[static_cast<size_t>(parts.month - 1)];
    } else if (lower == 'y' && run <= 2) {
      AppendPadded(out, parts.year % 100, run);
    } else if (lower == 'y') {
      AppendPadded(out, parts.year, 1);
    } else {
      out.append(pattern.substr(i, run));
    }
    i += run;
  }
}

Text Format(const Variant& value, TextView pattern, const Locale& locale) {
  Text out;
  FormatInto(out, value, pattern, locale);
  return out;
}

const Text& FormatInto(Text& out, const Variant& value, TextView pattern, const Locale& locale) {
  if (value.IsNull()) throw RuntimeError(err::kInvalidUseOfNull);
  if (pattern.empty()) return out = ToText(value, locale);
  if (EqualsNoCase(pattern, u"Short Date")) {
    FormatShortDateInto(out, ToDate(value, locale), locale);
    return out;
  }
  size_t minimumIntegerDigits = 0;
  int decimals = 0;
  bool point = false;
  if (IsNumberPattern(pattern, minimumIntegerDigits, decimals, point)) {
    FormatNumberInto(out, value, minimumIntegerDigits, decimals, point, locale);
    return out;
  }
  out = FormatDatePattern(ToDate(value, locale), pattern, locale);
  return out;
}

}  // namespace qm
