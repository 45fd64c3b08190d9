// How the report reads database values as switches and texts.
#pragma once

#include "core/variant.h"

namespace qm::report {

// A switch is on when it is true (non-zero); a Null switch is off.
bool IsOn(const Variant& value, const Locale& locale);

// A text column is empty when it is Null or the empty string; blanks are
// text.
bool IsEmptyText(const Variant& value, const Locale& locale);

}  // namespace qm::report
