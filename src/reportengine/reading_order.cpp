#include "reportengine/reading_order.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qm::reportengine {

namespace {

// How far below a row's first field another field's top may lie and still
// be read on its line: half of that field's first line (for a text, a line
// of its font size; for anything else its height up to a line of 12 pt).
int32_t RowReach(const FieldDefinition& first) {
  const int32_t line =
      PrintsText(first.kind) ? static_cast<int32_t>(std::lround(first.font.sizePoints * 24)) : 240;
  return std::max<int32_t>(std::min(first.height, line) / 2, 1);
}

const FieldDefinition& At(const std::vector<FieldShape>& fields, size_t i) {
  return fields[i].definition;
}

// Whether the fields, taken as they stand, already read in order: tops
// never rise, and each row's fields go from left to right.
bool AlreadyInOrder(const std::vector<FieldShape>& fields) {
  size_t rowStart = 0;
  for (size_t i = 1; i < fields.size(); ++i) {
    const FieldDefinition& field = At(fields, i);
    if (field.top < At(fields, i - 1).top) return false;
    const FieldDefinition& first = At(fields, rowStart);
    if (field.top >= first.top + RowReach(first)) {
      rowStart = i;
    } else if (field.left < At(fields, i - 1).left) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<size_t> ReadingOrder(const std::vector<FieldShape>& fields) {
  if (AlreadyInOrder(fields)) return {};
  std::vector<size_t> order(fields.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return At(fields, a).top < At(fields, b).top; });
  for (size_t first = 0; first < order.size();) {
    const FieldDefinition& head = At(fields, order[first]);
    size_t end = first + 1;
    while (end < order.size() && At(fields, order[end]).top < head.top + RowReach(head)) ++end;
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(first),
                     order.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](size_t a, size_t b) { return At(fields, a).left < At(fields, b).left; });
    first = end;
  }
  return order;
}

}  // namespace qm::reportengine
