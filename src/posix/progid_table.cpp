#include "posix/progid_table.h"

#include "core/error.h"

namespace qm::posix {

void ProgIdTable::Register(const Text& progId, Maker maker) {
  makers_[FoldCase(progId)] = std::move(maker);
}

std::shared_ptr<Object> ProgIdTable::Create(const Text& progId) {
  const auto found = makers_.find(FoldCase(progId));
  if (found == makers_.end()) throw RuntimeError(err::kCannotCreate);
  std::shared_ptr<Object> object;
  try {
    object = found->second();
  } catch (const std::exception&) {
    // Whatever the maker had built is gone with its stack; the caller sees
    // what CreateObject reports for a server that fails to start.
    throw RuntimeError(err::kCannotCreate);
  }
  if (!object) throw RuntimeError(err::kCannotCreate);
  return object;
}

}  // namespace qm::posix
