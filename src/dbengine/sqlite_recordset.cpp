#include "dbengine/sqlite_recordset.h"

#include <string_view>

#include "dbengine/jet_errors.h"

namespace qm::dbengine {

namespace {

RunTimeError NoCurrentRecord() { return JetError(jet::kNoCurrentRecord, u"No current record."); }

class SqliteField : public data::Field {
 public:
  SqliteField(std::shared_ptr<Cursor> cursor, int column)
      : cursor_(std::move(cursor)), column_(column) {}

  Variant Value() override { return cursor_->Value(column_); }
  Text Name() override { return cursor_->ColumnName(column_); }

 private:
  std::shared_ptr<Cursor> cursor_;
  int column_;
};

}  // namespace

Cursor::Cursor(std::shared_ptr<Connection> connection, sqlite3_stmt* statement)
    : connection_(std::move(connection)), statement_(statement) {
  int count = sqlite3_column_count(statement_);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(statement_, i);
    names_.push_back(name != nullptr ? FromUtf8(name) : Text());
    kinds_.push_back(KindOfDeclaredType(sqlite3_column_decltype(statement_, i)));
  }
}

Cursor::~Cursor() { sqlite3_finalize(statement_); }

void Cursor::Step() {
  int result = sqlite3_step(statement_);
  onRow_ = result == SQLITE_ROW;
  if (!onRow_ && result != SQLITE_DONE) throw SqliteError(connection_->Handle(), result);
}

int Cursor::ColumnIndex(TextView name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (EqualsNoCase(names_[i], name)) return static_cast<int>(i);
  }
  return -1;
}

Variant Cursor::Value(int column) const {
  if (!onRow_) throw NoCurrentRecord();
  return ColumnValue(statement_, column, kinds_[static_cast<size_t>(column)]);
}

SqliteRecordset::SqliteRecordset(std::shared_ptr<Cursor> cursor) : cursor_(std::move(cursor)) {
  cursor_->Step();
}

bool SqliteRecordset::Eof() { return !cursor_->OnRow(); }

void SqliteRecordset::MoveNext() {
  if (!cursor_->OnRow()) throw NoCurrentRecord();
  cursor_->Step();
}

std::shared_ptr<data::Field> SqliteRecordset::Fields(const Text& name) {
  int column = cursor_->ColumnIndex(name);
  if (column < 0) throw JetError(jet::kItemNotFound, u"Item not found in this collection.");
  if (!cursor_->OnRow()) throw NoCurrentRecord();
  return std::make_shared<SqliteField>(cursor_, column);
}

}  // namespace qm::dbengine

namespace qm::dbengine {

int32_t SqliteRecordset::FieldCount() { return cursor_->ColumnCount(); }

std::shared_ptr<data::Field> SqliteRecordset::FieldAt(int32_t index) {
  if (index < 0 || index >= cursor_->ColumnCount())
    throw JetError(jet::kItemNotFound, u"Item not found in this collection.");
  return std::make_shared<SqliteField>(cursor_, index);
}

}  // namespace qm::dbengine
