// Reading numbers and dates out of texts the way the host's runtime does,
// for the conversions of Variant. Internal to the core.
#pragma once

#include <optional>

#include "core/locale.h"
#include "core/text.h"

namespace qm::parse {

// Blanks around a value in a text do not count.
TextView TrimBlanks(TextView text);

// A decimal number: optional sign, digits with the user's decimal sign, an
// optional exponent. Too large a number gives an infinity of its sign; a text
// that is not a number gives nothing.
std::optional<double> Number(TextView text, const Locale& locale);

// An OLE date: a short date in the user's order, or year first (ISO
// "yyyy-mm-dd"), with an optional time; or a time alone. Nothing for a text
// that is not a date that exists.
std::optional<double> Date(TextView text, const Locale& locale);

}  // namespace qm::parse
