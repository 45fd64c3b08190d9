// What the command finds out, as the host, about a report run that failed or
// printed less than was asked: causes in the data that the user can mend,
// each worded so that it says where to look. The checks read the database
// the run left open, quietly: a check that cannot run says nothing.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/text.h"

namespace qm::cli {

// The report parameters as the command stored them.
struct PrintRequest {
  Text selection;
  double from = 0;
  double to = 0;
  bool tax = false;
  Text numberFormat;  // the report's format for amounts
};

// After a run that succeeded: selected codes that name no property, selected
// properties whose owner is not in `owner` (the report leaves them out),
// and a database without an expense group of the kind the report lists.
// One line each; none when the run printed what was asked.
std::vector<std::string> MissingData(const PrintRequest& request);

// After a run that ended with `failure`: where in the data it comes from,
// when the command can find it (the `options` row the letterhead needs; a
// value the report cannot read, with the property, the column and the row).
// Empty when it cannot say more.
std::string CauseInData(const RunTimeError& failure, const PrintRequest& request);

// After a run that met failures it went on from: the first selected property
// whose expenses of the period cannot be read (a value too large for the data
// layer, say), named with the data layer's own message. Empty when every
// property's expenses read.
std::string UnreadableExpenses(const PrintRequest& request);

}  // namespace qm::cli
