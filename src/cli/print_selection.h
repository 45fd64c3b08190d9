// The property selections of quillmoor print. The command plays the host,
// and the host's statement preparation counts positions in 16-bit numbers:
// the report's property statement, with the selection inside it, must keep
// its apostrophes within the first 32,767 characters. A selection the command
// builds itself (every property, or the --property codes) is cut into parts
// that each fit, in code order, one PrintReport each; a --select list is
// passed as it is given.
#pragma once

#include <vector>

#include "cli/arguments.h"
#include "core/text.h"

namespace qm::cli {

// The longest selection that fits: the limit, less room for the text the
// report's statement puts before the list (about 170 characters).
inline constexpr size_t kLongestSelection = 32767 - 512;

// The value lists to print, in order: one for --select, one or more for the
// --property codes or, without either, for every property in the database
// (each list at most kLongestSelection characters).
std::vector<Text> PropertySelections(const Arguments& args);

// The codes as value lists of at most `longest` characters each, in order; a
// single code longer than that gets a list of its own.
std::vector<Text> SplitSelection(const std::vector<Text>& codes, size_t longest);

}  // namespace qm::cli
