// How the command words failures: the run-time error that ended a verb, and
// the first failure the component showed and went on from.
#pragma once

#include <string>

#include "core/error.h"

namespace qm::cli {

// "error 5: Invalid procedure call or argument" for the component's and the
// data layer's numbered errors; the description alone for a failure whose
// number is a status code of the engine (negative), which tells a user
// nothing.
std::string FailureText(const RunTimeError& failure);

// The message shown by the component as one line: "Start ADO: 3024 - Could
// not find file '…'." (the caption, then the text without its heading).
std::string OneLine(const Text& caption, const Text& text);

}  // namespace qm::cli
