// The names a collection was asked for lately, exactly as asked, and the
// position each one found: the component asks for the same few sections
// and fields by the same names print after print, and a name asked again
// finds what it found before (the collections only grow at their end, and
// their items keep their names), so the name rule (EqualsNoCase) is run
// once per name, not once per item per lookup.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#include "core/text.h"

namespace qm::reportengine {

// Whether two texts are the same unit for unit (not as names are compared:
// case counts), compared a block at a time.
inline bool SameUnits(TextView a, TextView b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

class RecentNames {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  // What `name` found when it was last asked for, kNone when it is not
  // among the names kept. The one found last is tried first, then the one
  // after it: the names come in the same order every time.
  size_t Find(TextView name) const {
    for (size_t tried = 0, i = last_; tried < kKept; ++tried, i = (i + 1) % kKept) {
      if (Same(names_[i], name)) return found_[last_ = i];
    }
    return kNone;
  }
  // `name` found the item at `found`; the name kept longest gives way.
  void Remember(TextView name, size_t found) {
    names_[next_].assign(name);
    found_[next_] = found;
    last_ = next_;
    next_ = (next_ + 1) % kKept;
  }

 private:
  static constexpr size_t kKept = 8;

  // Names are short: compared in place, without a call.
  static bool Same(const Text& kept, TextView name) {
    if (kept.size() != name.size() || kept.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      if (kept[i] != name[i]) return false;
    }
    return true;
  }

  std::array<Text, kKept> names_;  // empty: nothing kept there
  std::array<size_t, kKept> found_{};
  size_t next_ = 0;
  mutable size_t last_ = 0;
};

}  // namespace qm::reportengine
