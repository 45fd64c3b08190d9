// A forward-only, read-only result over SQLite's cursor: each MoveNext steps
// the statement once, so a result of any size holds one row in memory. Field
// objects read the row that is current when their Value is asked for.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <vector>

#include "data/dbengine.h"
#include "dbengine/column_value.h"
#include "dbengine/connection.h"

namespace qm::dbengine {

// The prepared statement and the row it stands on.
class Cursor {
 public:
  Cursor(std::shared_ptr<Connection> connection, sqlite3_stmt* statement);
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  bool OnRow() const { return onRow_; }
  // To the next row, or to the end; a failure of SQLite leaves the cursor at
  // its end and raises its message.
  void Step();
  // The column of that name, letter case aside; -1 when there is none.
  int ColumnIndex(TextView name) const;
  int ColumnCount() const { return static_cast<int>(names_.size()); }
  const Text& ColumnName(int column) const { return names_[static_cast<size_t>(column)]; }
  // The column's value in the current row; 3021 when there is none.
  Variant Value(int column) const;

 private:
  std::shared_ptr<Connection> connection_;
  sqlite3_stmt* statement_;
  bool onRow_ = false;
  std::vector<Text> names_;
  std::vector<ColumnKind> kinds_;
};

class SqliteRecordset : public data::Recordset {
 public:
  // Stands on the first row, or at the end when there is none.
  explicit SqliteRecordset(std::shared_ptr<Cursor> cursor);

  bool Eof() override;
  void MoveNext() override;
  std::shared_ptr<data::Field> Fields(const Text& name) override;
  int32_t FieldCount() override;
  // A column's field whether or not there is a current row, so that an
  // empty result still tells its column names.
  std::shared_ptr<data::Field> FieldAt(int32_t index) override;

 private:
  std::shared_ptr<Cursor> cursor_;
};

}  // namespace qm::dbengine
