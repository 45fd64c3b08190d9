/*
 * Turns SQLite failures into run-time errors under Jet numbers. SqliteError settles the message
 * first, gives way to a pending function error, and otherwise has the number chosen from the
 * result code, or from the message's wording when the code is the general SQLITE_ERROR. It reads
 * the connection's latest message, so it must run before another call on that connection replaces
 * it.
 */
#include "dbengine/jet_errors.h"

#include <sqlite3.h>

#include <string>

#include "data/dbengine.h"
#include "dbengine/jet_functions.h"

namespace qm::dbengine {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// SQLite's message tells the kinds of SQLITE_ERROR apart; its codes do not.
int32_t NumberOfStatementError(std::string_view message) {
  if (StartsWith(message, "no such table")) return jet::kTableNotFound;
  if (StartsWith(message, "no such column")) return jet::kTooFewParameters;
  // SQLite puts the offending token first, as in near "FORM": syntax error, so this phrase is
  // looked for anywhere in the message.
  if (Contains(message, "syntax error") || StartsWith(message, "unrecognized token") ||
      StartsWith(message, "incomplete input")) {
    return jet::kSyntaxInExpression;
  }
  return jet::kReservedError;
}

int32_t NumberOf(int resultCode, std::string_view message) {
  // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5, SQLITE_BUSY.
  switch (resultCode & 0xff) {
    case SQLITE_ERROR:
      return NumberOfStatementError(message);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return jet::kLocked;
    case SQLITE_READONLY:
      return jet::kReadOnly;
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG:
      return jet::kOutOfResources;
    case SQLITE_IOERR:
      return jet::kDiskError;
    case SQLITE_CORRUPT:
      return jet::kCorrupt;
    case SQLITE_NOTADB:
      return jet::kUnrecognizedFormat;
    case SQLITE_FULL:
      return jet::kDiskFull;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return jet::kCannotOpen;
    default:
      return jet::kReservedError;
  }
}

}  // namespace

RunTimeError JetError(int32_t number, Text description) {
  return RunTimeError(number, std::move(description), data::kJetSource);
}

RunTimeError SqliteError(sqlite3* connection, int resultCode) {
  std::string message = connection != nullptr ? sqlite3_errmsg(connection) : "";
  // With no connection to ask, the code's general text stands in.
  if (message.empty()) message = sqlite3_errstr(resultCode);
  if (const RunTimeError* failure = PendingFunctionError(message)) return *failure;
  return JetError(NumberOf(resultCode, message), FromUtf8(message));
}

}  // namespace qm::dbengine
