// A left-to-right reader over a text, for the readers of numbers, dates and
// times (the runtime's conversions, the SQL dialect's date literals).
#pragma once

#include <cstddef>
#include <optional>

#include "core/text.h"

namespace qm {

class TextScanner {
 public:
  explicit TextScanner(TextView text) : text_(text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }
  // The next unit; U+0000 at the end.
  char16_t Peek() const { return AtEnd() ? u'\0' : text_[pos_]; }
  void Skip() { ++pos_; }

  // Takes `c` when it comes next.
  bool Accept(char16_t c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // A number of `fewest` to `most` digits, not followed by another digit;
  // `count` tells how many there were.
  std::optional<int> Digits(size_t fewest, size_t most, size_t* count = nullptr) {
    size_t n = 0;
    int value = 0;
    while (n < most && IsDigit(Peek())) {
      value = value * 10 + (text_[pos_++] - u'0');
      ++n;
    }
    if (n < fewest || IsDigit(Peek())) return std::nullopt;
    if (count) *count = n;
    return value;
  }

  // Skips the units `isBlank` holds for; answers how many.
  template <class IsBlank>
  size_t SkipBlanks(IsBlank&& isBlank) {
    const size_t start = pos_;
    while (!AtEnd() && isBlank(text_[pos_])) ++pos_;
    return pos_ - start;
  }

 private:
  static bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

  TextView text_;
  size_t pos_ = 0;
};

}  // namespace qm
