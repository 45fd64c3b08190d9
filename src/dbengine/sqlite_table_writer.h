// Storing a table that arrives row by row (jet_cell.h) in an SQLite database:
// the table with its columns, its rows through one prepared statement, and the
// indexes the host's statements look it up by, all in one transaction.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "data/dbengine.h"
#include "dbengine/jet_cell.h"

namespace qm::dbengine {

class SqliteTableWriter : public TableSink {
 public:
  // Of `indexes`, those on the table stored are built once its rows are in;
  // one that names a column the table lacks is passed over.
  explicit SqliteTableWriter(sqlite3* target, std::vector<data::TableIndex> indexes = {})
      : target_(target), indexes_(std::move(indexes)) {}
  // Rolls back unless End has committed: a table comes whole or not at all.
  ~SqliteTableWriter() override;
  SqliteTableWriter(const SqliteTableWriter&) = delete;
  SqliteTableWriter& operator=(const SqliteTableWriter&) = delete;

  // Each fails with the RunTimeError of the failing SQLite call.
  void Begin(const TableShape& shape) override;
  void Row(const std::vector<Cell>& cells) override;
  void End() override;

 private:
  sqlite3* target_;
  std::vector<data::TableIndex> indexes_;
  TableShape shape_;
  sqlite3_stmt* insert_ = nullptr;
  bool open_ = false;
};

// `name` as an SQL identifier: in double quotes, those inside doubled.
std::string QuotedIdentifier(const std::string& name);

}  // namespace qm::dbengine
