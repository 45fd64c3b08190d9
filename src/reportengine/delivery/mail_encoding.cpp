#include "reportengine/delivery/mail_encoding.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"

namespace qm::reportengine {
namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kBase64LineLength = 76;
constexpr size_t kQuotedPrintableLineLength = 76;
// "=?UTF-8?B?" and "?=" leave 63 of an encoded word's 75 characters: 45
// bytes of text.
constexpr size_t kEncodedWordBytes = 45;
// Plain ASCII longer than this is encoded too, so that no header line comes
// near the 998-character limit.
constexpr size_t kLongestPlainHeader = 900;

std::string Base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = static_cast<uint8_t>(bytes[i]) << 16 |
                       static_cast<uint8_t>(bytes[i + 1]) << 8 | static_cast<uint8_t>(bytes[i + 2]);
    out += kBase64Digits[n >> 18 & 63];
    out += kBase64Digits[n >> 12 & 63];
    out += kBase64Digits[n >> 6 & 63];
    out += kBase64Digits[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out += kBase64Digits[n >> 18 & 63];
    out += kBase64Digits[n >> 12 & 63];
    out += rest == 2 ? kBase64Digits[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string HexEscape(unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {'=', kHex[c >> 4], kHex[c & 15]};
}

// One line of text (no line break in it) as quoted-printable lines.
void AppendQuotedPrintableLine(std::string_view line, std::string& out) {
  size_t column = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    // Blanks at a line's end are dropped by mail transport, so they are
    // escaped there; everything that is not printable ASCII always is.
    const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
    const std::string piece = literal ? std::string(1, static_cast<char>(c)) : HexEscape(c);
    // A soft break "=" must fit on the line too, unless this is the last
    // piece of the line.
    const size_t room = last ? kQuotedPrintableLineLength : kQuotedPrintableLineLength - 1;
    if (column + piece.size() > room) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  }
  out += "\r\n";
}

bool IsPlainHeaderText(std::string_view text) {
  if (text.size() > kLongestPlainHeader) return false;
  // "=?" would be read as the start of an encoded word.
  if (text.find("=?") != std::string_view::npos) return false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7e) return false;
  }
  return true;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

std::string EncodeBase64Lines(std::string_view bytes) {
  const std::string all = Base64(bytes);
  std::string out;
  out.reserve(all.size() + all.size() / kBase64LineLength * 2 + 2);
  for (size_t i = 0; i < all.size(); i += kBase64LineLength) {
    out.append(all, i, kBase64LineLength);
    out += "\r\n";
  }
  return out;
}

std::string EncodeQuotedPrintable(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      // A text that ends in a line break has no last line of its own.
      if (start < text.size()) AppendQuotedPrintableLine(text.substr(start), out);
      break;
    }
    AppendQuotedPrintableLine(text.substr(start, end - start), out);
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return out;
}

std::string EncodeHeaderText(std::string_view utf8) {
  std::string text = ToUtf8(FromUtf8(utf8));
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = ' ';
  }
  if (IsPlainHeaderText(text)) return text;
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(start + kEncodedWordBytes, text.size());
    // A character's bytes stay in one word.
    while (end < text.size() && end > start + 1 && IsContinuationByte(text[end])) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(std::string_view(text).substr(start, end - start)) + "?=";
    start = end;
  }
  return out;
}

std::string EncodeDisplayName(std::string_view utf8) {
  const std::string text = EncodeHeaderText(utf8);
  if (text.find("=?") == 0) return text;
  // RFC 5322's atext, and blanks between the words.
  constexpr std::string_view kAtext = "!#$%&'*+-/=?^_`{|}~ ";
  const bool words = std::all_of(text.begin(), text.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kAtext.find(c) != std::string_view::npos;
  });
  if (words && text.find_first_not_of(' ') != std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string FormatMailDate(std::time_t when, long utcOffsetSeconds) {
  static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                       "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t shifted = when + utcOffsetSeconds;
  std::tm t{};
  gmtime_r(&shifted, &t);
  const long offsetMinutes = std::labs(utcOffsetSeconds) / 60;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[static_cast<size_t>(t.tm_wday)], t.tm_mday,
                kMonths[static_cast<size_t>(t.tm_mon)], t.tm_year + 1900, t.tm_hour, t.tm_min,
                t.tm_sec, utcOffsetSeconds < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
  return buffer;
}

std::string FormatLocalMailDate(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return FormatMailDate(when, local.tm_gmtoff);
}

}  // namespace qm::reportengine
