#include "report/parameters.h"

#include "core/error.h"

namespace qm::report {

void ParameterStore::Add(const Text& key, const Variant& value) {
  Text folded = FoldCase(key);
  for (const auto& item : items_)
    if (item.first == folded) throw RuntimeError(err::kKeyExists);
  items_.emplace_back(std::move(folded), value);
}

const Variant& ParameterStore::Item(TextView key) const {
  // The stored keys are folded already; the key asked for is folded as it
  // is compared, without a folded copy of it.
  for (const auto& item : items_)
    if (EqualsNoCase(item.first, key)) return item.second;
  throw RuntimeError(err::kInvalidCall);
}

}  // namespace qm::report
