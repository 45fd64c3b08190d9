#include "dbengine/sqlite_table_writer.h"

#include <string_view>

#include "core/text.h"
#include "dbengine/jet_errors.h"

namespace qm::dbengine {

namespace {

// The lookups of the expense report: a property by its code, its owner by
// code, an expense group by its code, and one property's expenses in date
// order.
struct IndexSpec {
  std::string_view table;
  std::vector<std::string_view> columns;
};

const IndexSpec kReportIndexes[] = {
    {"property", {"code"}},
    {"owner", {"code"}},
    {"glcodes", {"gl_code"}},
    {"expenses", {"property code", "date"}},
};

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

std::string InsertSql(const TableShape& shape) {
  std::string sql = "insert into " + QuotedIdentifier(shape.name) + " values (";
  for (size_t i = 0; i < shape.columns.size(); ++i) sql += i > 0 ? ", ?" : "?";
  return sql + ")";
}

// The stored name of the column called `name`, letter case aside.
const std::string* FindColumn(const TableShape& shape, std::string_view name) {
  for (const ColumnShape& column : shape.columns) {
    if (EqualsNoCase(column.name, name)) return &column.name;
  }
  return nullptr;
}

// Text columns are declared COLLATE NOCASE, so their indexes are too.
void CreateReportIndexes(const TableShape& shape, sqlite3* target) {
  for (const IndexSpec& spec : kReportIndexes) {
    if (!EqualsNoCase(shape.name, spec.table)) continue;
    std::string indexName = shape.name;
    std::string columns;
    for (std::string_view wanted : spec.columns) {
      const std::string* column = FindColumn(shape, wanted);
      if (column == nullptr) return;
      indexName += "_" + *column;
      columns += (columns.empty() ? "" : ", ") + QuotedIdentifier(*column);
    }
    Execute(target, "create index " + QuotedIdentifier(indexName) + " on " +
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
  sqlite3_reset(insert_);
  if (result != SQLITE_DONE) throw SqliteError(target_, result);
}

void SqliteTableWriter::End() {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  CreateReportIndexes(shape_, target_);
  Execute(target_, "commit");
  open_ = false;
}

}  // namespace qm::dbengine
