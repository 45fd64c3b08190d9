// A lookup by name that starts where it found the last one: a report asks
// for its detail section line after line, a row's columns are read in one
// order row after row, and a section's fields mostly in theirs.
#pragma once

#include <cstddef>

namespace qm {

class LastHit {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // The position in [0, count) where `matches` holds, tried from the one
  // found last plus `ahead` (1 when the next one is the likely one), round
  // to the start and on; kNone when it holds nowhere. Where the search
  // starts must not change the answer: `matches` holds at one position at
  // most.
  template <class Matches>
  size_t Find(size_t count, Matches&& matches, size_t ahead = 0) {
    size_t i = last_ + ahead < count ? last_ + ahead : 0;
    for (size_t tried = 0; tried < count; ++tried, i = i + 1 == count ? 0 : i + 1) {
      if (matches(i)) return last_ = i;
    }
    return kNone;
  }

 private:
  size_t last_ = 0;
};

}  // namespace qm
