// Jet's own functions, as SQL functions on an SQLite connection. Each gives
// the host runtime's answer: its arguments and its result pass through the
// core's conversions (ToText, ToDate, ToDouble, Format), so Left(x, 2) of a
// number or Format(date, 'yyyy-mm-dd') reads as it does in a Jet query.
//
// The translation (jet_sql.h) renames a call such as Left(x, 2) to the name
// registered here, jet_left(x, 2): SQLite's grammar takes some of Jet's names
// (Left, IsNull) as keywords, and others (Round, Date, InStr, Format) as
// functions of its own that answer differently.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "core/error.h"
#include "core/locale.h"
#include "core/text.h"
#include "dbengine/column_value.h"

namespace qm::dbengine {

struct JetFunction {
  const char* name;  // as Jet spells it: "DateSerial"
  int fewestArguments;
  int mostArguments;
  // What the result is, for a result column that is a call: Date for the date
  // functions, Boolean for IsNull; ByStorage where the value tells.
  ColumnKind result;
};

// The Jet function of that name, letter case aside; nullptr for none.
const JetFunction* FindJetFunction(TextView name);

// The name under which the function is registered: "jet_dateserial".
Text RegisteredName(const JetFunction& function);

// The name under which "&" (text joined, Null as empty text) is registered.
inline constexpr char16_t kConcatFunction[] = u"jet_concat";

// jet_asdate(x) is x, marked as a date (an SQLite subtype) for the functions
// it is passed to; a date the functions give back is marked the same way.
inline constexpr char16_t kDateMarker[] = u"jet_asdate";

// The SQLite subtype of a number marked as an OLE date.
inline constexpr unsigned int kDateSubtype = 'D';

// Registers every Jet function, "&" and Jet's LIKE (which replaces SQLite's:
// "x like 'P*'" calls it) on the connection. Dates and numbers become text,
// and texts dates, in the given locale.
void RegisterJetFunctions(sqlite3* connection, const Locale& locale);

// A function's failure is a run-time error of the host's runtime (13 "Type
// mismatch", 5, 94, 6); SQLite only carries its message. The failure of the
// latest call on this thread, if SQLite is reporting it now: SqliteError
// gives it its number again.
const RunTimeError* PendingFunctionError(std::string_view sqliteMessage);

}  // namespace qm::dbengine
