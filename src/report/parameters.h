// The report parameter store: variant values keyed by name, letter case
// aside. A key is stored once and never replaced or removed.
#pragma once

#include <utility>
#include <vector>

#include "core/text.h"
#include "core/variant.h"

namespace qm::report {

class ParameterStore {
 public:
  // Fails with error 457 when the key is already stored; the first value
  // stays.
  void Add(const Text& key, const Variant& value);
  // Fails with error 5 for a key that was never stored.
  const Variant& Item(TextView key) const;

 private:
  std::vector<std::pair<Text, Variant>> items_;  // folded key, value
};

}  // namespace qm::report
