// Module General: the database connection, queries and SQL text, the error
// report and log, and Pause. The data routines catch their own failures,
// report them, and let the caller carry on.
#pragma once

#include <cstdint>
#include <memory>

#include "core/error.h"
#include "core/text.h"
#include "data/dbengine.h"

namespace qm::General {

// Module data, one copy per thread, shared by every report object on it.
struct ModuleData {
  std::shared_ptr<data::DBEngine> dbEngine;  // created on first use
  std::shared_ptr<data::Database> objDatabase;
  std::shared_ptr<data::Workspace> objWorkspace;
  Text sAppPath;
  Text sDatabaseStatus;
};
ModuleData& Module();

// The thread's DBEngine, created by its ProgID on first use.
data::DBEngine& DatabaseEngine();

// Locates and opens "property.mdb"; false (after reporting) when it failed.
bool OpenPropertyDatabase();

// Prepares `sql` in place and opens a result set on the open database into
// `recordset`; on failure reports "Data Create Set" and leaves it as it was.
void OpenQuery(std::shared_ptr<data::Recordset>& recordset, Text& sql, int16_t type,
               int16_t lockEdit);
// True at the end, and for a result set that was never opened; reports
// "Data EOF" and answers false when the test fails.
bool RecordsetAtEnd(const std::shared_ptr<data::Recordset>& recordset);
// Reports "Move Next" when the move fails.
void RecordsetMoveNext(const std::shared_ptr<data::Recordset>& recordset);

// The date as a literal of the Jet dialect: #mm/dd/yyyy# with the user's
// separator, "." written as "/".
Text SqlDateLiteral(double date);

// Rewrites true/false as -1/0 and doubles stray apostrophes, in place; also
// returns the prepared text. Error 6 past 32,767.
Text PrepareSql(Text& sql);

// Shows the error in a box captioned `context` and appends it to the log.
// Without an error (number 0) the message is empty.
void ReportError(const Text& context, const RunTimeError& error);
void ReportError(const Text& context);

// Appends one entry to the month's log in the data folder; never fails.
void WriteErrorLog(const Text& text);

// Returns once more than `seconds` have passed on the monotonic clock,
// letting pending events run meanwhile.
void Pause(double seconds);

}  // namespace qm::General
