// Number and date formatting with the host's patterns.
#pragma once

#include "core/locale.h"
#include "core/text.h"
#include "core/variant.h"

namespace qm {

// The runtime's Format(value, pattern) for the patterns the component uses:
//  - "0.00"-style number patterns (digits "0" before and after one "."),
//    written with the user's decimal sign and no grouping: the value is taken
//    to 15 significant digits, then halves round away from zero;
//  - the named format "Short Date";
//  - date patterns of the letters d, dd, m, mm, mmm, yy, yyyy, hh, nn, ss in
//    either case ("dd/mm/yy hh:nn:ss", "DD/MM/YY hh:nn:ss", "MMMYY",
//    "mm/dd/yyyy"), where "/" and ":" stand for the user's separators and
//    "mmm" for the month's abbreviated name. "m" right after "h" or
//    "hh:" would mean minutes; the patterns here spell minutes "nn".
// Null is error 94; a value the pattern cannot take is error 13.
Text Format(const Variant& value, TextView pattern, const Locale& locale);
// The same into `out`, whose buffer is reused: a builder that formats a
// value for every line keeps one buffer for it. Returns `out`.
const Text& FormatInto(Text& out, const Variant& value, TextView pattern, const Locale& locale);

// The number alone, with `decimals` digits after the decimal sign.
Text FormatFixed(double value, int decimals, const Locale& locale);

// An OLE date in the user's short date form.
Text FormatShortDate(double oleDate, const Locale& locale);
void FormatShortDateInto(Text& out, double oleDate, const Locale& locale);

}  // namespace qm
