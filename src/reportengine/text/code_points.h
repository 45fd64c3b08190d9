// Code points of UTF-16 text, for the measuring and drawing loops: a pair
// of surrogates is one character, a lone surrogate stands as it is (it maps
// to no glyph).
#pragma once

#include <cstddef>

#include "core/text.h"

namespace qm::reportengine {

inline bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point at `position` and the units it takes (1 or 2).
inline char32_t CodePointAt(TextView text, size_t position, size_t* units) {
  const char16_t unit = text[position];
  if (IsHighSurrogate(unit) && position + 1 < text.size() && IsLowSurrogate(text[position + 1])) {
    *units = 2;
    return 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{text[position + 1]} - 0xDC00);
  }
  *units = 1;
  return unit;
}

// Appends a code point as UTF-16: a pair of surrogates above the BMP.
inline void AppendCodePoint(Text* text, char32_t codePoint) {
  if (codePoint >= 0x10000) {
    text->push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
    text->push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
  } else {
    text->push_back(static_cast<char16_t>(codePoint));
  }
}

// Calls visit(codePoint) for every character of the text.
template <typename Visit>
void ForEachCodePoint(TextView text, Visit&& visit) {
  size_t units = 1;
  for (size_t i = 0; i < text.size(); i += units) visit(CodePointAt(text, i, &units));
}

}  // namespace qm::reportengine
