// A forward-only, read-only result over SQLite's cursor: each MoveNext steps
// the statement once, so a result of any size holds one row in memory (or,
// read ahead, a few blocks of rows). Field objects read the row that is
// current when their Value is asked for.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/last_hit.h"
#include "data/dbengine.h"
#include "dbengine/column_value.h"
#include "dbengine/connection.h"
#include "dbengine/read_ahead.h"

namespace qm::dbengine {

// The largest value, in bytes, that a statement reads: SQLite refuses a
// longer text or a larger blob before reading it (the connection's length
// limit), and the result set names its column, rather than filling the
// memory.
inline constexpr int kLargestValueBytes = 16 * 1024 * 1024;

// TOP n of a Jet statement: after the n-th row, only the rows whose tie
// columns (its ORDER BY terms) hold the n-th row's values.
struct RowLimit {
  int64_t count = 0;
  std::vector<int> tieColumns;
  // The last columns of the statement are ORDER BY terms added to compare
  // by; the result does not show them.
  int hiddenColumns = 0;
};

// The start and the size of a binary value, for showing it without taking
// it whole.
struct BinaryPreview {
  uint64_t size = 0;
  std::vector<uint8_t> head;
};

// A field that can show a binary value in part. Fields of our engine are one.
class BinaryField {
 public:
  // Nothing when the current value is not binary.
  virtual std::optional<BinaryPreview> Binary(size_t headBytes) = 0;

 protected:
  ~BinaryField() = default;
};

class StatementForm;

// The prepared statement and the row it stands on. From its second row on,
// a result of a connection with reading threads is read ahead on one of
// them (read_ahead.h): a lookup of one row is not, and a longer result
// gives the same rows, values, names and errors either way, each error at
// the step that reaches it.
class Cursor {
 public:
  // `kinds` gives each result column's type; `limit` the rows of TOP n;
  // `lengths` a statement that gives the lengths of each row's values in
  // the same order of rows, or "" (then the statement itself, wrapped, is
  // asked when a value is too large to read).
  Cursor(std::shared_ptr<Connection> connection, sqlite3_stmt* statement,
         std::vector<ColumnKind> kinds, std::optional<RowLimit> limit = std::nullopt,
         std::string lengths = "");
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // The statement is one of `form`'s with `values` bound: it goes back to
  // the form when the cursor is done with, and the statement of the
  // lengths is given the same values.
  void KeptBy(std::shared_ptr<StatementForm> form, std::vector<std::string> values);

  bool OnRow() const { return onRow_; }
  // To the next row, or to the end; a failure of SQLite leaves the cursor at
  // its end and raises its message. A value larger than kLargestValueBytes
  // fails with 3035 naming its column.
  void Step();
  // The column of that name, letter case aside; -1 when there is none.
  int ColumnIndex(TextView name) const;
  int ColumnCount() const { return static_cast<int>(names_.size()); }
  const Text& ColumnName(int column) const { return names_[static_cast<size_t>(column)]; }
  // The column's value in the current row; 3021 when there is none. Binary
  // data in a text column fails with 3464 naming the column.
  Variant Value(int column) const;
  // The value as ToText gives it, into `text`: a text column's straight
  // from SQLite's, anything else through its variant. Fails as Value does.
  void TextInto(int column, Text& text, const Locale& locale) const;
  std::optional<BinaryPreview> Binary(int column, size_t headBytes) const;

 private:
  std::shared_ptr<Connection> connection_;
  sqlite3_stmt* statement_;
  bool onRow_ = false;
  std::vector<Text> names_;
  std::vector<ColumnKind> kinds_;
  bool namesDistinct_ = true;  // no two names equal but for case
  mutable LastHit lastFound_;
  std::optional<RowLimit> limit_;
  int64_t rowsRead_ = 0;              // rows stepped onto
  int64_t rowsBefore_ = 0;            // of them, before the current one
  std::vector<sqlite3_value*> ties_;  // the n-th row's tie values
  std::string lengths_;
  std::shared_ptr<StatementForm> form_;
  std::vector<std::string> values_;
  // Once the rows are read ahead, the statement and the members above that
  // change as it steps are the reading thread's; the reader has the rows
  // copied, the current one at `at_` of `block_`.
  bool statementOnRow_ = false;
  std::shared_ptr<ReadAhead> ahead_;
  RowBlock block_;
  size_t at_ = 0;

 private:
  void StepStatement();
  void ReadAheadFromHere();
  void ReadRows(ReadAhead& ahead);
  void ReadBlocks(ReadAhead& ahead);
  void StepCopied();
  template <typename Source>
  void CheckNotBinary(int column, const Source& value) const;
  template <typename Source>
  void TextOf(int column, const Source& value, Text& text, const Locale& locale) const;
  RunTimeError ValueTooLarge() const;
  void KeepTies();
  bool SameTies() const;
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
  std::shared_ptr<data::Field> FieldOf(int column);

  std::shared_ptr<Cursor> cursor_;
  // A column's field reads whatever row is current: one per column serves
  // every row.
  std::vector<std::shared_ptr<data::Field>> fields_;
};

}  // namespace qm::dbengine
