// The statements the component writes are in Jet's SQL dialect; SQLite reads
// most of it as it stands. TranslateJetSql rewrites what differs:
//
//   #mm/dd/yyyy#, #mm/dd/yyyy hh:nn:ss#   the OLE date as a REAL (45292.0); the
//                                         separator may be "/", "-" or "."; the
//                                         ISO order #yyyy-mm-dd# is read too
//   [expense group]                       "expense group" (a quoted name)
//   "text"                                'text' (Jet quotes text both ways)
//   True, False (unquoted)                -1, 0, as Jet's yes/no values
//   a trailing ";"                        dropped
//
// Text in single quotes, apostrophes written twice, passes unchanged. Two
// minus signs (x--1, a subtraction in Jet) are kept apart so that SQLite does
// not read them as the start of a comment.
//
// What Jet refuses fails here with a RunTimeError of source kJetSource:
//   3075 an empty value list "in ()", a malformed date literal, an unclosed
//        quote
//   3126 an unclosed bracket
//   3142 anything but blanks after a ";"
#pragma once

#include "core/text.h"

namespace qm::dbengine {

Text TranslateJetSql(TextView jet);

}  // namespace qm::dbengine
