// The errors our engine raises, numbered as the Jet engine numbers them, so
// that the component's error reports read the same over either engine. All
// carry the source data::kJetSource.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/text.h"

struct sqlite3;

namespace qm::dbengine {

namespace jet {
inline constexpr int32_t kReservedError = 3000;    // an SQLite failure with no closer match
inline constexpr int32_t kNoCurrentRecord = 3021;  // No current record.
inline constexpr int32_t kFileNotFound = 3024;     // Could not find file '...'.
inline constexpr int32_t kDiskFull = 3026;         // Not enough space on disk.
inline constexpr int32_t kReadOnly = 3027;        // Cannot update. Database or object is read-only.
inline constexpr int32_t kOutOfResources = 3035;  // System resource exceeded.
inline constexpr int32_t kDiskError = 3043;       // Disk or network error.
inline constexpr int32_t kCorrupt = 3049;         // Cannot open database ... may be corrupt.
inline constexpr int32_t kCannotOpen = 3051;      // cannot open the file '...'.
inline constexpr int32_t kTooFewParameters = 3061;     // Too few parameters. Expected n.
inline constexpr int32_t kSyntaxInExpression = 3075;   // Syntax error ... in query expression
inline constexpr int32_t kTableNotFound = 3078;        // cannot find the input table or query
inline constexpr int32_t kUndefinedFunction = 3085;    // Undefined function ... in expression.
inline constexpr int32_t kInvalidBracketing = 3126;    // Invalid bracketing of name '...'.
inline constexpr int32_t kInvalidSqlStatement = 3129;  // Invalid SQL statement; expected ...
inline constexpr int32_t kCharactersAfterEnd =
    3142;                                           // Characters found after end of SQL statement.
inline constexpr int32_t kLocked = 3218;            // Could not update; currently locked.
inline constexpr int32_t kInvalidOperation = 3219;  // Invalid operation.
inline constexpr int32_t kItemNotFound = 3265;      // Item not found in this collection.
inline constexpr int32_t kUnrecognizedFormat = 3343;  // Unrecognized database format '...'.
inline constexpr int32_t kNumericOverflow = 3349;     // Numeric field overflow.
inline constexpr int32_t kDataTypeMismatch = 3464;    // Data type mismatch in criteria expression.
}  // namespace jet

// An error of our engine with the given number and description.
RunTimeError JetError(int32_t number, Text description);

// The connection's latest SQLite failure: its own message, under the Jet number
// closest to what went wrong (a syntax error is 3075, an unknown table 3078,
// an unknown column 3061 as Jet takes an unknown name for a parameter, a
// locked file 3218, a damaged one 3049; anything else 3000).
RunTimeError SqliteError(sqlite3* connection, int resultCode);

}  // namespace qm::dbengine
