// SQL text the report builds from outside values.
#pragma once

#include "core/text.h"

namespace qm::report {

// The value as a text literal: in single quotes, every apostrophe doubled.
Text QuoteSqlText(TextView value);

// True for an SQL value list of quoted codes: "(", codes separated by
// commas, ")", each code a quoted literal; spaces (and no other blank)
// may stand between the parts. "()" counts. Only such a list is put into a statement as it stands.
bool IsValueList(TextView text);

}  // namespace qm::report
