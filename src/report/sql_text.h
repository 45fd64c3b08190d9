// SQL text the report builds from outside values.
#pragma once

#include <vector>

#include "core/text.h"
#include "data/dbengine.h"

namespace qm::report {

// The value as a text literal: in single quotes, every apostrophe doubled.
Text QuoteSqlText(TextView value);

// True for an SQL value list of quoted codes: "(", codes separated by
// commas, ")", each code a quoted literal; spaces (and no other blank)
// may stand between the parts. "()" counts. Only such a list is put into a statement as it stands.
bool IsValueList(TextView text);

// The codes of such a list, apostrophes undoubled, in order; empty for "()"
// and for a text that is not a value list.
std::vector<Text> ValueListCodes(TextView text);

// The report's two statements: the selected properties with their owners'
// addresses, and one property's expenses of the period in date order.
Text PropertyStatement(const Text& selection);
Text ExpenseStatement(const Text& code, double from, double to);

// The lookups those statements make: a property by its code and its owner
// by code, an expense group by its code, one property's expenses in date
// order.
std::vector<data::TableIndex> ReportLookups();

}  // namespace qm::report
