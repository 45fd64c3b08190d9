/*
 * Writes one table into SQLite inside a single transaction. Begin opens it, creates the table and
 * prepares the insert; Row then binds and steps that one statement for each row; End builds the
 * indexes and commits. The calls must come in that order, since Row needs the statement and End
 * the shape that Begin keeps. A failing call throws, and the destructor then rolls back whatever
 * is still open.
 */
#include "dbengine/sqlite_table_writer.h"

#include <string_view>

#include "core/text.h"
#include "dbengine/jet_errors.h"

namespace qm::dbengine {

namespace {

void Execute(sqlite3* target, const std::string& sql) {
  int result = sqlite3_exec(target, sql.c_str(), nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) throw SqliteError(target, result);
}

std::string CreateTableSql(const TableShape& shape) {
  std::string sql = "create table " + QuotedIdentifier(shape.name) + " (";
  for (size_t i = 0; i < shape.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += QuotedIdentifier(shape.columns[i].name) + " " + shape.columns[i].declaredType;
  }
  return sql + ")";
}

// Three columns give "values (?, ?, ?)": the parameters follow the shape's column order, counted
// from 1.
std::string InsertSql(const TableShape& shape) {
  std::string sql = "insert into " + QuotedIdentifier(shape.name) + " values (";
  for (size_t i = 0; i < shape.columns.size(); ++i) sql += i > 0 ? ", ?" : "?";
  return sql + ")";
}

// The stored name of the column called `name`, letter case aside.
const std::string* FindColumn(const TableShape& shape, std::string_view name) {
  // The result points into `shape`, so it is good only as long as the shape is.
  for (const ColumnShape& column : shape.columns) {
    if (EqualsNoCase(column.name, name)) return &column.name;
  }
  return nullptr;
}

// Text columns are declared COLLATE NOCASE, so their indexes are too.
void CreateIndexes(const TableShape& shape, const std::vector<data::TableIndex>& indexes,
                   sqlite3* target) {
  for (const data::TableIndex& index : indexes) {
    if (!EqualsNoCase(shape.name, index.table)) continue;
    std::string indexName = shape.name;
    std::string columns;
    bool complete = true;
    for (const std::string& wanted : index.columns) {
      const std::string* column = FindColumn(shape, wanted);
      if (column == nullptr) {
        complete = false;
        break;
      }
      // Built from the stored names, so a wish for "unit" and one for "UNIT" give the same index
      // name, and "if not exists" passes over the second.
      indexName += "_" + *column;
      columns += (columns.empty() ? "" : ", ") + QuotedIdentifier(*column);
    }
    if (!complete || columns.empty()) continue;
    Execute(target, "create index if not exists " + QuotedIdentifier(indexName) + " on " +
                        QuotedIdentifier(shape.name) + " (" + columns + ")");
  }
}

void Bind(sqlite3_stmt* insert, int index, const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::Null:
      sqlite3_bind_null(insert, index);
      return;
    case Cell::Kind::Integer:
      sqlite3_bind_int64(insert, index, cell.integer);
      return;
    case Cell::Kind::Real:
      sqlite3_bind_double(insert, index, cell.real);
      return;
    case Cell::Kind::Text:
      // SQLITE_STATIC makes SQLite read the cell's own bytes without a copy: they must stay
      // unchanged until the row has been stepped.
      sqlite3_bind_text(insert, index, cell.bytes.data(), static_cast<int>(cell.bytes.size()),
                        SQLITE_STATIC);
      return;
    case Cell::Kind::Blob:
      sqlite3_bind_blob(insert, index, cell.bytes.data(), static_cast<int>(cell.bytes.size()),
                        SQLITE_STATIC);
      return;
  }
}

}  // namespace

std::string QuotedIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

SqliteTableWriter::~SqliteTableWriter() {
  sqlite3_finalize(insert_);
  if (open_) sqlite3_exec(target_, "rollback", nullptr, nullptr, nullptr);
}

void SqliteTableWriter::Begin(const TableShape& shape) {
  shape_ = shape;
  Execute(target_, "begin");
  // Set only once "begin" has succeeded, so that a failed one does not make the destructor roll
  // back a transaction this writer did not open.
  open_ = true;
  Execute(target_, CreateTableSql(shape_));
  int result = sqlite3_prepare_v2(target_, InsertSql(shape_).c_str(), -1, &insert_, nullptr);
  if (result != SQLITE_OK) throw SqliteError(target_, result);
}

void SqliteTableWriter::Row(const std::vector<Cell>& cells) {
  for (size_t i = 0; i < cells.size() && i < shape_.columns.size(); ++i) {
    Bind(insert_, static_cast<int>(i) + 1, cells[i]);
  }
  int result = sqlite3_step(insert_);
  // Reset even after a failure; the step's own result is already held for the check below.
  sqlite3_reset(insert_);
  if (result != SQLITE_DONE) throw SqliteError(target_, result);
}

void SqliteTableWriter::End() {
  sqlite3_finalize(insert_);
  // The destructor finalizes `insert_` too, which does nothing on null.
  insert_ = nullptr;
  CreateIndexes(shape_, indexes_, target_);
  Execute(target_, "commit");
  // Reached only after the commit: if an index or the commit fails, the destructor still rolls
  // back.
  open_ = false;
}

}  // namespace qm::dbengine
