// The order in which a person reads a section's fields: rows from top to
// bottom, and within a row from left to right. The page is written in this
// order, so that a reader that takes text in the order it was drawn reads
// it as it is shown, whatever order the fields were defined or added in.
#pragma once

#include <vector>

#include "reportengine/report_model.h"

namespace qm::reportengine {

// The positions of `fields` in reading order; empty (nothing allocated)
// when they already stand in it. A field belongs to the row of the
// highest field above it whose first line its top lies in the upper half
// of; fields of one row are taken by their left edges.
std::vector<size_t> ReadingOrder(const std::vector<FieldShape>& fields);

}  // namespace qm::reportengine
