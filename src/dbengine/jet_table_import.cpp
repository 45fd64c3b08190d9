#include "dbengine/jet_table_import.h"

#include <string_view>
#include <vector>

#include "dbengine/jet_errors.h"
#include "dbengine/jet_field.h"

namespace qm::dbengine {

namespace {

// Row offsets carry two flag bits above the offset itself.
constexpr int kRowOffsetMask = 0x1fff;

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

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         sqlite3_strnicmp(a.data(), b.data(), static_cast<int>(a.size())) == 0;
}

MdbColumn* Column(MdbTableDef* table, unsigned int i) {
  return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
}

void Execute(sqlite3* target, const std::string& sql) {
  int result = sqlite3_exec(target, sql.c_str(), nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) throw SqliteError(target, result);
}

// Rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* target) : target_(target) { Execute(target_, "begin"); }
  ~Transaction() {
    if (!committed_) sqlite3_exec(target_, "rollback", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    Execute(target_, "commit");
    committed_ = true;
  }

 private:
  sqlite3* target_;
  bool committed_ = false;
};

class Statement {
 public:
  Statement(sqlite3* target, const std::string& sql) {
    int result = sqlite3_prepare_v2(target, sql.c_str(), -1, &statement_, nullptr);
    if (result != SQLITE_OK) throw SqliteError(target, result);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* Get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

std::string CreateTableSql(MdbTableDef* table, const std::string& name) {
  std::string sql = "create table " + QuotedIdentifier(name) + " (";
  for (unsigned int i = 0; i < table->num_cols; ++i) {
    MdbColumn* column = Column(table, i);
    if (i > 0) sql += ", ";
    sql += QuotedIdentifier(column->name) + " " + jetfield::DeclaredType(*column);
  }
  return sql + ")";
}

std::string InsertSql(MdbTableDef* table, const std::string& name) {
  std::string sql = "insert into " + QuotedIdentifier(name) + " values (";
  for (unsigned int i = 0; i < table->num_cols; ++i) sql += i > 0 ? ", ?" : "?";
  return sql + ")";
}

// The stored name of the table's column called `name`, letter case aside.
const char* FindColumn(MdbTableDef* table, std::string_view name) {
  for (unsigned int i = 0; i < table->num_cols; ++i) {
    if (SameName(Column(table, i)->name, name)) return Column(table, i)->name;
  }
  return nullptr;
}

// Text columns are declared COLLATE NOCASE, so their indexes are too.
void CreateReportIndexes(MdbTableDef* table, const std::string& name, sqlite3* target) {
  for (const IndexSpec& spec : kReportIndexes) {
    if (!SameName(name, spec.table)) continue;
    std::string indexName = name;
    std::string columns;
    for (std::string_view wanted : spec.columns) {
      const char* column = FindColumn(table, wanted);
      if (column == nullptr) return;
      indexName += std::string("_") + column;
      columns += (columns.empty() ? "" : ", ") + QuotedIdentifier(column);
    }
    Execute(target, "create index " + QuotedIdentifier(indexName) + " on " +
                        QuotedIdentifier(name) + " (" + columns + ")");
  }
}

// The row mdb_fetch_row has just passed, cracked into its fields: the fetch
// keeps only offsets, and tells an empty text from an empty column no more.
void CrackCurrentRow(MdbHandle* mdb, MdbTableDef* table, std::vector<MdbField>& fields) {
  int start = 0;
  size_t size = 0;
  if (table->cur_row == 0 ||
      mdb_find_row(mdb, static_cast<int>(table->cur_row - 1), &start, &size) != 0) {
    throw jetfield::DamagedData("a row lies outside its page");
  }
  if (mdb_crack_row(table, start & kRowOffsetMask, size, fields.data()) < 0) {
    throw jetfield::DamagedData("a row cannot be taken apart into its columns");
  }
}

void Step(sqlite3* target, sqlite3_stmt* insert) {
  int result = sqlite3_step(insert);
  sqlite3_reset(insert);
  if (result != SQLITE_DONE) throw SqliteError(target, result);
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

void ImportJetTable(MdbHandle* mdb, MdbTableDef* table, const std::string& name, sqlite3* target) {
  Transaction transaction(target);
  Execute(target, CreateTableSql(table, name));
  Statement insert(target, InsertSql(table, name));
  std::vector<MdbField> fields(table->num_cols);
  std::vector<std::string> scratch(table->num_cols);
  size_t rows = 0;
  mdb_rewind_table(table);
  while (mdb_fetch_row(table)) {
    CrackCurrentRow(mdb, table, fields);
    for (unsigned int i = 0; i < table->num_cols; ++i) {
      auto column = static_cast<unsigned int>(fields[i].colnum);
      if (column >= table->num_cols) throw jetfield::DamagedData("a row names a column too many");
      jetfield::BindField(mdb, *Column(table, column), fields[i], insert.Get(),
                          static_cast<int>(column) + 1, scratch[column]);
    }
    Step(target, insert.Get());
    ++rows;
  }
  // A data page that cannot be read ends the library's scan without a word.
  if (rows < table->num_rows) {
    throw jetfield::DamagedData("the table records " + std::to_string(table->num_rows) +
                                " rows, only " + std::to_string(rows) + " could be read");
  }
  CreateReportIndexes(table, name, target);
  transaction.Commit();
}

}  // namespace qm::dbengine
