/*
 * Turns numbers, names, text and dates into the characters a PDF file holds. The Put functions
 * write through a bare pointer and return the new end, so the caller must have made the room
 * beforehand; the Append functions for reals and integers run them on a stack buffer and add the
 * result to a string. Reals take a fast integer path, with a slower general conversion for huge or
 * non-finite values. Nothing is kept between calls.
 */
#include "reportengine/pdf/pdf_syntax.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/text.h"

namespace qm::reportengine::pdf {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string* out, unsigned byte) {
  out->push_back(kHexDigits[(byte >> 4) & 0xF]);
  out->push_back(kHexDigits[byte & 0xF]);
}

// A number beyond any page's coordinates, by the general conversion.
char* PutLongNumber(char* at, double value) {
  // NaN and the infinities come out as 0, since PDF has no way to write them.
  const double hundredths = std::isfinite(value) ? std::round(value * 100.0) : 0;
  if (hundredths == 0) {
    *at++ = '0';
    return at;
  }
  auto [end, error] =
      std::to_chars(at, at + kLongNumberRoom, hundredths / 100.0, std::chars_format::fixed, 2);
  if (error != std::errc()) {
    *at++ = '0';
    return at;
  }
  while (end > at && end[-1] == '0') --end;
  // The point ends the loop above, so the zeros of a whole number stay: "100.00" becomes "100",
  // not "1".
  if (end > at && end[-1] == '.') --end;
  return end;
}

}  // namespace

char* PutNumber(char* at, double value) {
  const double scaled = value * 100.0;
  // Written as a negated test so that NaN, which fails every comparison, goes the long way too
  // instead of reaching the integer cast.
  if (!(std::fabs(scaled) < 1e15)) return PutLongNumber(at, value);
  // Hundredths rounded half away from zero, as std::round would, without
  // its call: below 2^53 the whole part and what is left are exact.
  auto whole = static_cast<int64_t>(scaled);
  const double rest = scaled - static_cast<double>(whole);
  if (rest >= 0.5) {
    ++whole;
  } else if (rest <= -0.5) {
    --whole;
  }
  // Tested before the sign is written: -0.004 rounds to no hundredths and gives "0", not "-0".
  if (whole == 0) {
    *at++ = '0';
    return at;
  }
  if (whole < 0) {
    *at++ = '-';
    whole = -whole;
  }
  at = std::to_chars(at, at + kShortNumberRoom, whole / 100).ptr;
  // Trailing zeros and a bare decimal point say nothing.
  const auto fraction = static_cast<int>(whole % 100);
  // 1250 hundredths leave 50 and give "12.5"; 1205 leave 5 and give "12.05".
  if (fraction != 0) {
    *at++ = '.';
    *at++ = static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) *at++ = static_cast<char>('0' + fraction % 10);
  }
  return at;
}

char* PutInteger(char* at, int64_t value) {
  return std::to_chars(at, at + kIntegerRoom, value).ptr;
}

void AppendNumber(std::string* out, double value) {
  char buffer[kLongNumberRoom];
  out->append(buffer, PutNumber(buffer, value));
}

void AppendPaperSize(std::string* out, double points) {
  char buffer[400];
  const double thousandths = std::isfinite(points) ? std::round(points * 1000.0) / 1000.0 : 0;
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, thousandths, std::chars_format::fixed, 3);
  if (error != std::errc()) {
    out->push_back('0');
    return;
  }
  while (end[-1] == '0') --end;
  if (end[-1] == '.') --end;
  out->append(buffer, end);
}

void AppendInteger(std::string* out, int64_t value) {
  char buffer[kIntegerRoom];
  out->append(buffer, PutInteger(buffer, value));
}

void AppendHex4(std::string* out, uint16_t value) {
  AppendHexByte(out, value >> 8);
  AppendHexByte(out, value & 0xFF);
}

std::string NameChars(std::string_view text) {
  std::string name;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Compared unsigned, so the bytes of a non-ASCII UTF-8 character fall above the range and are
    // dropped.
    const bool regular =
        u > 0x20 && u < 0x7F && std::string_view("()<>[]{}/%#").find(c) == std::string_view::npos;
    if (regular) name.push_back(c);
  }
  return name.empty() ? "Font" : name;
}

std::string TextString(std::string_view utf8) {
  bool plain = true;
  for (char c : utf8) {
    const auto u = static_cast<unsigned char>(c);
    // One control or non-ASCII byte puts the whole string in hex.
    if (u < 0x20 || u >= 0x7F) plain = false;
  }
  std::string out;
  if (plain) {
    out.push_back('(');
    for (char c : utf8) {
      if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back(')');
    return out;
  }
  out = "<FEFF";
  // Goes by UTF-16 unit, so a character beyond the BMP gives two groups of four digits; "é" alone
  // gives <FEFF00E9>.
  for (char16_t unit : FromUtf8(utf8)) {
    AppendHexByte(&out, unit >> 8);
    AppendHexByte(&out, unit & 0xFF);
  }
  out.push_back('>');
  return out;
}

std::string DateString(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  const long offsetMinutes = local.tm_gmtoff / 60;
  const char sign = offsetMinutes < 0 ? '-' : '+';
  // The sign is written apart, so hours and minutes are split from the absolute value: -210
  // minutes give -03'30'.
  const long absolute = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "D:%04d%02d%02d%02d%02d%02d%c%02ld'%02ld'",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, sign, absolute / 60, absolute % 60);
  return buffer;
}

}  // namespace qm::reportengine::pdf
