#include "core/text.h"

#include <cstddef>
#include <cstdint>

namespace qm {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(Text& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// The allowed range of the second byte of a sequence, which rules out
// overlong forms, surrogates and code points past U+10FFFF.
struct Lead {
  int length;  // 0 for a byte that cannot start a sequence
  unsigned char secondMin;
  unsigned char secondMax;
};

Lead ClassifyLead(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Decodes one code point at `pos` and advances past it. A malformed
// sequence gives U+FFFD and consumes its longest valid prefix (at least one
// byte), so that the bytes after it decode as they would on their own.
char32_t DecodeOne(std::string_view s, size_t& pos) {
  const auto first = static_cast<unsigned char>(s[pos++]);
  if (first < 0x80) return first;
  const Lead lead = ClassifyLead(first);
  if (lead.length == 0) return kReplacement;
  char32_t cp = first & (0x3F >> (lead.length - 1));
  for (int i = 1; i < lead.length; ++i) {
    if (pos >= s.size()) return kReplacement;
    const auto b = static_cast<unsigned char>(s[pos]);
    const bool ok = i == 1 ? (b >= lead.secondMin && b <= lead.secondMax) : IsContinuation(b);
    if (!ok) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
  }
  return cp;
}

}  // namespace

std::string ToUtf8(TextView text) {
  // Most texts are ASCII: that part is copied unit for byte.
  size_t ascii = 0;
  while (ascii < text.size() && text[ascii] < 0x80) ++ascii;
  std::string out(ascii, '\0');
  for (size_t i = 0; i < ascii; ++i) out[i] = static_cast<char>(text[i]);
  if (ascii == text.size()) return out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t i = ascii; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                          (static_cast<char32_t>(text[i + 1]) - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

Text FromUtf8(std::string_view utf8) {
  Text out;
  FromUtf8Into(out, utf8);
  return out;
}

void FromUtf8Into(Text& out, std::string_view utf8) {
  out.clear();
  AppendFromUtf8(out, utf8);
}

void AppendFromUtf8(Text& out, std::string_view utf8) {
  // A text has at most as many units as its UTF-8 has bytes; ASCII bytes
  // are their units. The bytes are widened whole and looked at after, in
  // loops without an early exit, which the compiler vectorizes.
  const size_t start = out.size();
  out.resize(start + utf8.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  char16_t* units = out.data() + start;
  unsigned char high = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    units[i] = bytes[i];
    high |= bytes[i];
  }
  if (high < 0x80) return;
  size_t pos = 0;
  while (bytes[pos] < 0x80) ++pos;
  out.resize(start + pos);
  while (pos < utf8.size()) AppendUtf16(out, DecodeOne(utf8, pos));
}

std::string WithoutControls(std::string text, char shown) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = shown;
  }
  return text;
}

size_t FindMalformedUtf8(std::string_view utf8) {
  size_t pos = 0;
  while (pos < utf8.size() && static_cast<unsigned char>(utf8[pos]) < 0x80) ++pos;
  while (pos < utf8.size()) {
    const size_t start = pos;
    // U+FFFD written out is text; the decoder gives it for damage too.
    if (DecodeOne(utf8, pos) == kReplacement && utf8.substr(start, pos - start) != "\xEF\xBF\xBD")
      return start;
  }
  return std::string_view::npos;
}

Text FoldCase(TextView text) {
  Text out(text);
  for (char16_t& c : out) c = FoldCase(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Folding keeps a letter's UTF-8 length: names of other lengths differ.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) return EqualsNoCase(FromUtf8(a.substr(i)), FromUtf8(b.substr(i)));
    if (x != y && FoldCase(x) != FoldCase(y)) return false;
  }
  return true;
}

size_t FindNoCase(TextView haystack, TextView needle, size_t from) {
  if (from > haystack.size() || needle.size() > haystack.size() - from) return TextView::npos;
  const size_t last = haystack.size() - needle.size();
  for (size_t i = from; i <= last; ++i) {
    if (EqualsNoCase(haystack.substr(i, needle.size()), needle)) return i;
  }
  return TextView::npos;
}

Text ReplaceAll(TextView text, TextView from, TextView to) {
  if (from.empty()) return Text(text);
  Text out;
  size_t pos = 0;
  for (size_t hit = text.find(from); hit != TextView::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace qm
