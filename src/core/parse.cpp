#include "core/parse.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/oledate.h"
#include "core/text_scanner.h"

namespace qm::parse {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsDateSeparator(char16_t c, const Locale& locale) {
  return c == u'/' || c == u'-' || c == u'.' || c == locale.dateSeparator;
}

bool IsTimeSeparator(char16_t c, const Locale& locale) {
  return c == u':' || c == locale.timeSeparator;
}

// Years written with one or two digits fall in 1930..2029.
int FullYear(int year, size_t digits) {
  if (digits > 2) return year;
  return year < 30 ? 2000 + year : 1900 + year;
}

// "hh:nn" or "hh:nn:ss".
bool ReadTime(TextScanner& in, const Locale& locale, DateParts& parts) {
  const auto hour = in.Digits(1, 2);
  if (!hour || !IsTimeSeparator(in.Peek(), locale)) return false;
  const char16_t separator = in.Peek();
  in.Skip();
  const auto minute = in.Digits(1, 2);
  if (!minute) return false;
  parts.hour = *hour;
  parts.minute = *minute;
  if (in.Accept(separator)) {
    const auto second = in.Digits(1, 2);
    if (!second) return false;
    parts.second = *second;
  }
  return true;
}

// Three numbers with one separator; a four-digit first number is a year,
// otherwise the user's order decides. Sets `yearFirst` for the ISO form.
bool ReadDate(TextScanner& in, const Locale& locale, DateParts& parts, bool& yearFirst) {
  size_t firstCount = 0, lastCount = 0;
  const auto first = in.Digits(1, 4, &firstCount);
  if (!first || firstCount == 3 || !IsDateSeparator(in.Peek(), locale)) return false;
  const char16_t separator = in.Peek();
  in.Skip();
  const auto second = in.Digits(1, 2);
  if (!second || !in.Accept(separator)) return false;
  const auto last = in.Digits(1, 4, &lastCount);
  if (!last || lastCount == 3) return false;

  const DateOrder order = firstCount == 4 ? DateOrder::YearMonthDay : locale.ShortDateOrder();
  yearFirst = order == DateOrder::YearMonthDay;
  if (yearFirst) {
    if (lastCount > 2) return false;
    parts.year = FullYear(*first, firstCount);
    parts.month = *second;
    parts.day = *last;
    return true;
  }
  if (firstCount > 2) return false;
  parts.year = FullYear(*last, lastCount);
  parts.month = order == DateOrder::MonthDayYear ? *first : *second;
  parts.day = order == DateOrder::MonthDayYear ? *second : *first;
  return true;
}

bool ReadDateTime(TextView text, const Locale& locale, DateParts& parts) {
  {
    TextScanner timeOnly(text);
    if (ReadTime(timeOnly, locale, parts) && timeOnly.AtEnd()) return true;
    parts = DateParts{};
  }
  TextScanner in(text);
  bool yearFirst = false;
  if (!ReadDate(in, locale, parts, yearFirst)) return false;
  if (in.AtEnd()) return true;
  const bool isoTime = yearFirst && in.Accept(u'T');
  if (!isoTime && in.SkipBlanks(IsBlank) == 0) return false;
  return ReadTime(in, locale, parts) && in.AtEnd();
}

// The decimal exponent of the first significant digit of a checked number
// text ("0.05e3" gives 1): on which side of the range a number lies that
// std::from_chars cannot hold.
long long LeadingExponent(std::string_view ascii) {
  const size_t e = ascii.find('e');
  const std::string_view mantissa = ascii.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    const bool negative = ascii[e + 1] == '-';
    for (char c : ascii.substr(e + 1)) {
      if (c >= '0' && c <= '9' && exponent < 1'000'000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
  }
  const size_t point = std::min(mantissa.find('.'), mantissa.size());
  const size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 0;
  const auto distance = static_cast<long long>(first) - static_cast<long long>(point);
  return exponent + (distance < 0 ? -distance - 1 : -distance);
}

// The number text in the form std::from_chars reads, or "" when it is not
// one: digits, at most one decimal sign, at least one digit, an exponent.
std::string ToAsciiNumber(TextView text, const Locale& locale, bool& negative) {
  TextScanner in(text);
  negative = false;
  if (in.Accept(u'-')) {
    negative = true;
  } else {
    in.Accept(u'+');
  }
  std::string ascii;
  size_t mantissaDigits = 0;
  bool point = false;
  while (!in.AtEnd()) {
    const char16_t c = in.Peek();
    if (IsDigit(c)) {
      ascii += static_cast<char>(c);
      ++mantissaDigits;
    } else if (c == locale.decimalSign && !point) {
      ascii += '.';
      point = true;
    } else {
      break;
    }
    in.Skip();
  }
  if (mantissaDigits == 0) return "";
  if (in.Accept(u'e') || in.Accept(u'E')) {
    ascii += 'e';
    if (in.Accept(u'-')) {
      ascii += '-';
    } else {
      in.Accept(u'+');
    }
    size_t exponentDigits = 0;
    while (IsDigit(in.Peek())) {
      ascii += static_cast<char>(in.Peek());
      in.Skip();
      ++exponentDigits;
    }
    if (exponentDigits == 0) return "";
  }
  return in.AtEnd() ? ascii : "";
}

}  // namespace

TextView TrimBlanks(TextView text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::optional<double> Number(TextView text, const Locale& locale) {
  bool negative = false;
  const std::string ascii = ToAsciiNumber(TrimBlanks(text), locale, negative);
  if (ascii.empty()) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (ec == std::errc::result_out_of_range) {
    value = LeadingExponent(ascii) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != ascii.data() + ascii.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<double> Date(TextView text, const Locale& locale) {
  DateParts parts;
  if (!ReadDateTime(TrimBlanks(text), locale, parts)) return std::nullopt;
  try {
    return OleDateFromParts(parts);
  } catch (const RunTimeError&) {
    return std::nullopt;  // a day that does not exist, or a year out of range
  }
}

}  // namespace qm::parse
