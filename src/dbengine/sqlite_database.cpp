#include "dbengine/sqlite_database.h"

#include <string>

#include "dbengine/jet_errors.h"
#include "dbengine/jet_sql.h"
#include "dbengine/sqlite_recordset.h"

namespace qm::dbengine {

namespace {

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// SQLite compiles the first statement of a text and leaves the rest: the rest
// must be empty, or it would pass unnoticed.
sqlite3_stmt* Prepare(sqlite3* connection, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  const char* tail = nullptr;
  int result =
      sqlite3_prepare_v2(connection, sql.c_str(), static_cast<int>(sql.size()), &statement, &tail);
  if (result != SQLITE_OK) throw SqliteError(connection, result);
  if (statement == nullptr) {
    throw JetError(jet::kInvalidSqlStatement,
                   u"Invalid SQL statement; expected 'DELETE', 'INSERT', 'PROCEDURE', 'SELECT', "
                   u"or 'UPDATE'.");
  }
  if (!IsBlank(std::string_view(tail, sql.c_str() + sql.size() - tail))) {
    sqlite3_finalize(statement);
    throw JetError(jet::kCharactersAfterEnd, u"Characters found after end of SQL statement.");
  }
  return statement;
}

// A result set reads; a statement that would write, or that has no result
// columns, is refused as DAO refuses an action query opened as a recordset.
void CheckIsQuery(sqlite3_stmt* statement) {
  if (!sqlite3_stmt_readonly(statement) || sqlite3_column_count(statement) == 0) {
    sqlite3_finalize(statement);
    throw JetError(jet::kInvalidOperation, u"Invalid operation.");
  }
  int parameters = sqlite3_bind_parameter_count(statement);
  if (parameters > 0) {
    sqlite3_finalize(statement);
    throw JetError(jet::kTooFewParameters,
                   u"Too few parameters. Expected " + FromUtf8(std::to_string(parameters)) + u".");
  }
}

}  // namespace

std::shared_ptr<data::Recordset> SqliteDatabase::OpenRecordset(const Text& sql, int16_t /*type*/,
                                                               int16_t /*lockEdit*/) {
  sqlite3_stmt* statement = Prepare(Handle(), ToUtf8(TranslateJetSql(sql)));
  CheckIsQuery(statement);
  auto cursor = std::make_shared<Cursor>(connection_, statement);
  return std::make_shared<SqliteRecordset>(std::move(cursor));
}

}  // namespace qm::dbengine
