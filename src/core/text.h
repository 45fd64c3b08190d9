// UTF-16 text, the host's string type, and its conversions at the edges.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace qm {

// Texts are strings of 16-bit units, as the host's strings are; positions and
// lengths count units, not code points.
using Text = std::u16string;
using TextView = std::u16string_view;

// UTF-8 for Linux files, SQLite, fonts and the terminal. Malformed input
// becomes U+FFFD rather than failing: these are display and storage edges.
std::string ToUtf8(TextView text);
Text FromUtf8(std::string_view utf8);
// The same into `out`, whose buffer is reused: a reader that turns value
// after value into text keeps one buffer rather than allocating one each.
void FromUtf8Into(Text& out, std::string_view utf8);
// The same appended to what `out` holds: many values into one buffer.
void AppendFromUtf8(Text& out, std::string_view utf8);

// Offset of the first byte that does not begin a well-formed UTF-8 sequence
// (an overlong form, a surrogate, a code point past U+10FFFF, a cut
// sequence); npos when all of it is UTF-8. For readers that refuse what
// FromUtf8 would replace.
size_t FindMalformedUtf8(std::string_view utf8);

// The text with each ASCII control character (and DEL) replaced by `shown`:
// text from files, databases and servers reaches a terminal only so, since
// control characters could drive it.
std::string WithoutControls(std::string text, char shown = '?');

// Letter case folded the way the host compares keys and Jet compares text:
// ASCII and Latin-1 letters fold, everything else compares as it stands.
inline char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  // Latin-1 capitals À..Þ, except the multiplication sign.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  return c;
}
Text FoldCase(TextView text);

// The one comparison of names (sections, fields, columns, functions,
// settings keys) letter case aside. Inline: it runs for every field and
// column looked up, and most names differ in length.
inline bool EqualsNoCase(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  // Names are mostly written as they were declared: equal units need no
  // folding.
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}
// The same comparison of UTF-8 names (SQLite's, Jet's, the definition's,
// mail headers and server replies).
bool EqualsNoCase(std::string_view a, std::string_view b);
// Whether `text` begins with `prefix` (ASCII), letter case aside.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Position of the first `needle` in `haystack` at or after `from`, ignoring
// letter case; npos when absent.
size_t FindNoCase(TextView haystack, TextView needle, size_t from = 0);

// A whole number in decimal digits ("-12"), as messages show counts,
// positions and sizes.
template <std::integral Integer>
Text DecimalText(Integer number) {
  const std::string digits = std::to_string(number);
  return Text(digits.begin(), digits.end());
}

// Every occurrence of `from` replaced by `to`, left to right, case-sensitive.
Text ReplaceAll(TextView text, TextView from, TextView to);

}  // namespace qm
