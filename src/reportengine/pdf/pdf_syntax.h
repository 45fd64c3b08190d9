// The small pieces of PDF syntax the writer appends to its buffers, or
// writes into room made in them: numbers without a locale or an exponent,
// names, hex strings and text strings.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

namespace qm::reportengine::pdf {

// A real with at most two decimals ("12.5", "-3", "0.01"): a hundredth of a
// point is below what any device shows.
void AppendNumber(std::string* out, double value);
void AppendInteger(std::string* out, int64_t value);

// The same written at `at`, into room the caller made, for a buffer that
// takes an operator's numbers without growing for each: they return the
// end. A number takes at most NumberRoom(value) bytes (a page's
// coordinates a few, a value beyond any page the general conversion's),
// an integer at most kIntegerRoom.
inline constexpr size_t kShortNumberRoom = 20;
inline constexpr size_t kLongNumberRoom = 400;
inline size_t NumberRoom(double value) {
  return std::fabs(value) < 1e13 ? kShortNumberRoom : kLongNumberRoom;
}
char* PutNumber(char* at, double value);
inline constexpr size_t kIntegerRoom = 20;
char* PutInteger(char* at, int64_t value);

// A literal's characters, without its terminating zero.
template <size_t N>
char* PutLiteral(char* at, const char (&literal)[N]) {
  std::memcpy(at, literal, N - 1);
  return at + N - 1;
}

// PutNumber with the characters of numbers met lately kept: the fields of
// a row share their baseline, and a column's left edge comes back row
// after row, so most of a page's coordinates are copied, not converted.
class RecentNumbers {
 public:
  char* Put(char* at, double value) {
    Entry& entry = entries_[Slot(value)];
    if (entry.length == 0 || !(entry.value == value)) {
      if (NumberRoom(value) > sizeof entry.text) return PutNumber(at, value);
      entry.value = value;
      entry.length = static_cast<uint8_t>(PutNumber(entry.text, value) - entry.text);
    }
    // The whole entry: a copy of known length, within the value's room.
    std::memcpy(at, entry.text, sizeof entry.text);
    return at + entry.length;
  }

 private:
  struct Entry {
    double value = 0;
    uint8_t length = 0;  // 0: empty
    char text[kShortNumberRoom];
  };
  // A page's coordinates, few and scattered, each in a slot of its own
  // most of the time.
  static constexpr int kSlotBits = 5;
  static size_t Slot(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return static_cast<size_t>(((bits ^ (bits >> 29)) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
  }
  Entry entries_[1 << kSlotBits];
};

// A paper size to a thousandth of a point, as readers expect the standard
// sizes: A4 is "595.276" by "841.89".
void AppendPaperSize(std::string* out, double points);
// Four hex digits, the code of one glyph in an Identity-H string.
void AppendHex4(std::string* out, uint16_t value);
// The code of one glyph inside a literal string of an Identity-H font,
// written at `at`: its two bytes, high first, with the bytes a literal
// string cannot hold as they are (parentheses, the backslash, a carriage
// return, which a reader would take for a line end) escaped. Takes at most
// kGlyphCodeRoom bytes; returns the end.
inline constexpr size_t kGlyphCodeRoom = 4;
inline char* PutGlyphCode(char* at, uint16_t glyph) {
  for (const unsigned byte : {unsigned{glyph} >> 8, unsigned{glyph} & 0xFFu}) {
    const char c = static_cast<char>(byte);
    if (c == '(' || c == ')' || c == '\\') {
      *at++ = '\\';
    } else if (c == '\r') {
      *at++ = '\\';
      *at++ = 'r';
      continue;
    }
    *at++ = c;
  }
  return at;
}
// A name object's characters: what is not a regular character of a name
// is left out, so "Dejavu Sans" gives "DejavuSans".
std::string NameChars(std::string_view text);
// A text string from UTF-8: a literal string when it is plain ASCII,
// otherwise UTF-16BE with a byte-order mark, in hex.
std::string TextString(std::string_view utf8);
// A date as PDF writes it: D:YYYYMMDDHHmmSS+HH'mm'.
std::string DateString(std::time_t when);

}  // namespace qm::reportengine::pdf
