#include "dbengine/sqlite_database.h"

#include <set>
#include <string>

#include "dbengine/jet_errors.h"
#include "dbengine/jet_functions.h"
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
  {
    // Its message, not that of a result read ahead meanwhile.
    ConnectionLock lock(connection);
    int result = sqlite3_prepare_v2(connection, sql.c_str(), static_cast<int>(sql.size()),
                                    &statement, &tail);
    if (result != SQLITE_OK) throw SqliteError(connection, result);
  }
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
                   u"Too few parameters. Expected " + DecimalText(parameters) + u".");
  }
}

// The declared type of the column a shape names, as SQLite resolves the name
// in the statement's FROM clause; ByStorage when it cannot tell.
ColumnKind DeclaredKind(sqlite3* connection, const Text& reference, const Text& from) {
  const std::string probe = ToUtf8(u"select " + reference + u" " + from);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection, probe.c_str(), static_cast<int>(probe.size()), &statement,
                         nullptr) != SQLITE_OK ||
      statement == nullptr) {
    sqlite3_finalize(statement);
    return ColumnKind::ByStorage;
  }
  const ColumnKind kind = KindOfDeclaredType(sqlite3_column_decltype(statement, 0));
  sqlite3_finalize(statement);
  return kind;
}

ColumnKind KindOfArgument(sqlite3* connection, const ResultShape& shape, const Text& from) {
  const ColumnKind kind = DeclaredKind(connection, shape.argument, from);
  if (shape.sumOf) return kind == ColumnKind::Currency ? kind : ColumnKind::ByStorage;
  return kind;
}

// The column references passed to Jet's functions that are date columns.
std::set<Text> DateArguments(sqlite3* connection, const JetStatement& jet) {
  std::set<Text> dates;
  for (const Text& reference : jet.columnArguments)
    if (DeclaredKind(connection, reference, jet.from) == ColumnKind::Date) dates.insert(reference);
  return dates;
}

// The types of the first `count` result columns.
std::vector<ColumnKind> ResultKinds(sqlite3* connection, sqlite3_stmt* statement, int count,
                                    const JetStatement& jet) {
  std::vector<ColumnKind> kinds;
  for (int i = 0; i < count; ++i) {
    ColumnKind kind = KindOfDeclaredType(sqlite3_column_decltype(statement, i));
    const size_t index = static_cast<size_t>(i);
    if (kind == ColumnKind::ByStorage && index < jet.shapes.size() &&
        static_cast<int>(jet.shapes.size()) == count) {
      const ResultShape& shape = jet.shapes[index];
      kind = shape.argument.empty() ? shape.kind : KindOfArgument(connection, shape, jet.from);
    }
    kinds.push_back(kind);
  }
  return kinds;
}

// An ORDER BY term of a TOP query as a result column: by its name, the last
// part of a qualified name, or its position.
int TieColumn(sqlite3_stmt* statement, const Text& term) {
  const int count = sqlite3_column_count(statement);
  Text name = term;
  const size_t dot = name.rfind(u'.');
  if (dot != Text::npos) name = name.substr(dot + 1);
  if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"')
    name = ReplaceAll(TextView(name).substr(1, name.size() - 2), u"\"\"", u"\"");
  if (!name.empty() && name.find_first_not_of(u"0123456789") == Text::npos) {
    const int position = std::stoi(ToUtf8(name));
    if (position >= 1 && position <= count) return position - 1;
  }
  for (int i = 0; i < count; ++i) {
    const char* column = sqlite3_column_name(statement, i);
    if (column != nullptr && EqualsNoCase(FromUtf8(column), name)) return i;
  }
  return -1;
}

// The name of the n-th column added to compare TOP's rows by.
Text TieName(size_t n) { return u"\"qm tie " + DecimalText(n) + u"\""; }

// TOP n's limit on the prepared statement. An ORDER BY term that is no
// result column is added to the select list, unseen, and the statement
// prepared again with it.
std::optional<RowLimit> LimitOf(sqlite3* connection, sqlite3_stmt*& statement,
                                const JetStatement& jet) {
  if (!jet.top) return std::nullopt;
  const TopRows& top = *jet.top;
  RowLimit limit{top.count, {}, 0};
  std::vector<Text> added;
  for (const Text& term : top.orderBy) {
    const int column = TieColumn(statement, term);
    if (column >= 0) {
      limit.tieColumns.push_back(column);
    } else {
      limit.tieColumns.push_back(-1 - static_cast<int>(added.size()));
      added.push_back(term);
    }
  }
  if (added.empty()) return limit;
  if (top.head.empty()) {
    sqlite3_finalize(statement);
    throw JetError(jet::kSyntaxInExpression,
                   u"Syntax error in query expression: TOP with ORDER BY " + added.front() +
                       u" is not taken (with DISTINCT, each ORDER BY term must be a selected "
                       u"column).");
  }
  Text sql = top.head;
  for (size_t i = 0; i < added.size(); ++i) sql += u", " + added[i] + u" as " + TieName(i);
  sql += u" " + top.tail;
  const int shown = sqlite3_column_count(statement);
  sqlite3_finalize(statement);
  statement = Prepare(connection, ToUtf8(sql));
  for (int& column : limit.tieColumns)
    if (column < 0) column = shown + (-1 - column);
  limit.hiddenColumns = static_cast<int>(added.size());
  return limit;
}

// The lengths of the values of each row, in the statement's own order of
// rows; "" when the select list cannot be told item by item.
std::string LengthsStatement(const JetStatement& jet, const Text& rest, int columns) {
  if (jet.items.empty() || static_cast<int>(jet.items.size()) != columns) return "";
  Text sql = u"select ";
  for (size_t i = 0; i < jet.items.size(); ++i)
    sql += (i ? u", length(" : u"length(") + jet.items[i] + u")";
  return ToUtf8(sql + u" " + rest);
}

// Whether SQLite compiled the statement again since it was taken: the
// schema changed, and with it perhaps what the form found.
bool Recompiled(sqlite3_stmt* statement) {
  return sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 0) != 0;
}

}  // namespace

SqliteDatabase::SqliteDatabase(std::shared_ptr<Connection> connection, const Locale& locale)
    : connection_(std::move(connection)) {
  RegisterJetFunctions(connection_->Handle(), locale);
  sqlite3_limit(connection_->Handle(), SQLITE_LIMIT_LENGTH, kLargestValueBytes);
}

std::shared_ptr<data::Recordset> SqliteDatabase::OpenKept(const Text& sql) {
  std::optional<StatementCache::Match> match = statements_.Find(sql);
  if (!match) return nullptr;
  sqlite3_stmt* statement = match->form->Take(match->values);
  if (statement == nullptr) return nullptr;
  auto cursor = std::make_shared<Cursor>(connection_, statement, match->form->Kinds(), std::nullopt,
                                         match->form->Lengths());
  cursor->KeptBy(match->form, std::move(match->values));
  try {
    auto recordset = std::make_shared<SqliteRecordset>(cursor);
    if (!Recompiled(statement)) return recordset;
  } catch (const RunTimeError&) {
    // A failure is told by the statement opened as it stands, in its words.
  }
  statements_.Forget(match->form);
  return nullptr;
}

std::shared_ptr<data::Recordset> SqliteDatabase::OpenRecordset(const Text& sql, int16_t /*type*/,
                                                               int16_t /*lockEdit*/) {
  if (std::shared_ptr<data::Recordset> kept = OpenKept(sql)) return kept;
  JetStatement jet = TranslateJetStatement(sql);
  sqlite3_stmt* statement = Prepare(Handle(), ToUtf8(jet.sql));
  CheckIsQuery(statement);
  // Once the statement prepares, its tables are there to tell which of the
  // columns passed to functions hold dates.
  if (!jet.columnArguments.empty()) {
    const std::set<Text> dates = DateArguments(Handle(), jet);
    if (!dates.empty()) {
      jet = TranslateJetStatement(sql, dates);
      sqlite3_finalize(statement);
      statement = Prepare(Handle(), ToUtf8(jet.sql));
      CheckIsQuery(statement);
    }
  }
  std::optional<RowLimit> limit = LimitOf(Handle(), statement, jet);
  const int shown = sqlite3_column_count(statement) - (limit ? limit->hiddenColumns : 0);
  std::vector<ColumnKind> kinds = ResultKinds(Handle(), statement, shown, jet);
  std::shared_ptr<StatementForm> form;
  if (jet.bindable && !limit)
    form = std::make_shared<StatementForm>(connection_, sql, *jet.bindable, kinds,
                                           LengthsStatement(jet, jet.bindable->rest, shown));
  auto cursor = std::make_shared<Cursor>(connection_, statement, std::move(kinds), limit,
                                         LengthsStatement(jet, jet.rest, shown));
  auto recordset = std::make_shared<SqliteRecordset>(std::move(cursor));
  // Learnt once the statement has run as it stands.
  if (form) statements_.Learn(std::move(form), sql);
  return recordset;
}

}  // namespace qm::dbengine
