#include "dbengine/sqlite_recordset.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "dbengine/jet_errors.h"
#include "dbengine/statement_cache.h"

namespace qm::dbengine {

namespace {

RunTimeError NoCurrentRecord() { return JetError(jet::kNoCurrentRecord, u"No current record."); }

// The rows a result gives on the caller's thread before it is read ahead:
// the one it opens on, and the next, so that a lookup of one row costs no
// thread and the thread starts while the caller still has a row to read.
constexpr int64_t kRowsBeforeReadingAhead = 2;

// A block of rows handed over: the first small, so that the caller soon has
// rows, then larger, so that each hand over serves many; a block ends early
// at kBlockBytes, so that long texts do not pile up.
constexpr size_t kFirstBlockRows = 8;
constexpr size_t kMostBlockRows = 64;
constexpr size_t kBlockBytes = 256 * 1024;

// A value of SQLite's row, or of a copy, asked the same questions.
int StorageOf(sqlite3_value* value) { return sqlite3_value_type(value); }
int StorageOf(const StoredValue& value) { return value.storage; }
int64_t BytesOf(sqlite3_value* value) { return sqlite3_value_bytes(value); }
int64_t BytesOf(const StoredValue& value) { return static_cast<int64_t>(value.bytes.size()); }

class SqliteField : public data::Field, public BinaryField {
 public:
  SqliteField(std::shared_ptr<Cursor> cursor, int column)
      : cursor_(std::move(cursor)), column_(column) {}

  Variant Value() override { return cursor_->Value(column_); }
  void TextInto(Text& text, const Locale& locale) override {
    cursor_->TextInto(column_, text, locale);
  }
  std::optional<BinaryPreview> Binary(size_t headBytes) override {
    return cursor_->Binary(column_, headBytes);
  }
  Text Name() override { return cursor_->ColumnName(column_); }

 private:
  std::shared_ptr<Cursor> cursor_;
  int column_;
};

}  // namespace

Cursor::Cursor(std::shared_ptr<Connection> connection, sqlite3_stmt* statement,
               std::vector<ColumnKind> kinds, std::optional<RowLimit> limit, std::string lengths)
    : connection_(std::move(connection)),
      statement_(statement),
      kinds_(std::move(kinds)),
      limit_(std::move(limit)),
      lengths_(std::move(lengths)) {
  int count = sqlite3_column_count(statement_) - (limit_ ? limit_->hiddenColumns : 0);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(statement_, i);
    names_.push_back(name != nullptr ? FromUtf8(name) : Text());
  }
  kinds_.resize(static_cast<size_t>(count), ColumnKind::ByStorage);
  for (size_t i = 0; i < names_.size() && namesDistinct_; ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (EqualsNoCase(names_[i], names_[j])) namesDistinct_ = false;
    }
  }
}

Cursor::~Cursor() {
  if (ahead_) {
    ahead_->Stop();
    ahead_->GiveBack(block_);
  }
  for (sqlite3_value* value : ties_) sqlite3_value_free(value);
  if (form_)
    form_->GiveBack(statement_);
  else
    sqlite3_finalize(statement_);
}

void Cursor::KeptBy(std::shared_ptr<StatementForm> form, std::vector<std::string> values) {
  form_ = std::move(form);
  values_ = std::move(values);
}

void Cursor::Step() {
  if (ahead_) {
    StepCopied();
    return;
  }
  {
    ConnectionLock lock(connection_->Handle());
    try {
      StepStatement();
    } catch (...) {
      onRow_ = false;
      throw;
    }
    onRow_ = statementOnRow_;
  }
  if (onRow_ && rowsRead_ == kRowsBeforeReadingAhead) ReadAheadFromHere();
}

void Cursor::StepStatement() {
  const bool wasOnRow = statementOnRow_ || rowsRead_ == 0;
  if (limit_ && rowsRead_ >= limit_->count && (limit_->tieColumns.empty() || !wasOnRow)) {
    statementOnRow_ = false;
    return;
  }
  int result = sqlite3_step(statement_);
  statementOnRow_ = result == SQLITE_ROW;
  if (result == SQLITE_TOOBIG) throw ValueTooLarge();
  if (!statementOnRow_ && result != SQLITE_DONE) throw SqliteError(connection_->Handle(), result);
  if (!statementOnRow_) return;
  rowsBefore_ = rowsRead_++;
  if (!limit_) return;
  if (rowsRead_ == limit_->count) KeepTies();
  if (rowsRead_ > limit_->count && !SameTies()) statementOnRow_ = false;
}

// The current row is copied, to be read as the rows after it will be, and
// the statement handed to a reading thread; with none spare, the caller
// goes on stepping it.
void Cursor::ReadAheadFromHere() {
  ReaderThreads* readers = connection_->Readers();
  if (readers == nullptr) return;
  auto ahead = std::make_shared<ReadAhead>(readers->Spares());
  block_ = ahead->TakeSpare();
  block_.Clear(names_.size());
  {
    ConnectionLock lock(connection_->Handle());
    block_.Add(statement_, kinds_);
  }
  if (!readers->Run([this, ahead] { ReadRows(*ahead); })) {
    ahead->GiveBack(block_);
    return;
  }
  ahead_ = std::move(ahead);
  at_ = 0;
}

// The reading thread's: each step and the copy of its row under the
// connection's lock, so that an error's message is the step's own however
// other statements run meanwhile; a failure ends the last block. One
// outside a step (no room to hand a block over) ends the result there too.
void Cursor::ReadRows(ReadAhead& ahead) {
  try {
    ReadBlocks(ahead);
  } catch (...) {
    ahead.Fail(std::current_exception());
  }
  ahead.Release();
}

void Cursor::ReadBlocks(ReadAhead& ahead) {
  sqlite3_mutex* mutex = sqlite3_db_mutex(connection_->Handle());
  size_t rows = kFirstBlockRows;
  for (bool last = false; !last && !ahead.Stopping();) {
    RowBlock block = ahead.TakeSpare();
    block.Clear(names_.size());
    while (block.Rows() < rows && block.Bytes() < kBlockBytes && !ahead.Stopping()) {
      sqlite3_mutex_enter(mutex);
      try {
        StepStatement();
        if (statementOnRow_) block.Add(statement_, kinds_);
      } catch (...) {
        statementOnRow_ = false;
        block.error = std::current_exception();
      }
      sqlite3_mutex_leave(mutex);
      if (!statementOnRow_) {
        block.last = last = true;
        break;
      }
    }
    rows = std::min(rows * 2, kMostBlockRows);
    if (!ahead.Hand(std::move(block))) break;
  }
}

void Cursor::StepCopied() {
  if (++at_ < block_.Rows()) return;
  if (!block_.last) {
    ahead_->Next(block_);
    at_ = 0;
    if (at_ < block_.Rows()) return;
  }
  // The end, or the failure that ended the result: the thread is done.
  onRow_ = false;
  const std::exception_ptr error = block_.error;
  ahead_->Stop();
  ahead_->GiveBack(block_);
  ahead_.reset();
  if (error) std::rethrow_exception(error);
}

void Cursor::KeepTies() {
  for (int column : limit_->tieColumns)
    ties_.push_back(sqlite3_value_dup(sqlite3_column_value(statement_, column)));
}

// Equal as ORDER BY sees them: numbers by value, text without letter case.
bool Cursor::SameTies() const {
  for (size_t i = 0; i < ties_.size(); ++i) {
    sqlite3_value* kept = ties_[i];
    sqlite3_value* now = sqlite3_column_value(statement_, limit_->tieColumns[i]);
    const int type = sqlite3_value_type(now);
    const int keptType = sqlite3_value_type(kept);
    const bool numeric = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    const bool keptNumeric = keptType == SQLITE_INTEGER || keptType == SQLITE_FLOAT;
    if (numeric && keptNumeric) {
      if (sqlite3_value_double(now) != sqlite3_value_double(kept)) return false;
      continue;
    }
    if (type != keptType) return false;
    if (type == SQLITE_TEXT) {
      auto text = [](sqlite3_value* v) {
        return FromUtf8(std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                         static_cast<size_t>(sqlite3_value_bytes(v))));
      };
      if (!EqualsNoCase(text(now), text(kept))) return false;
    } else if (type == SQLITE_BLOB) {
      const int size = sqlite3_value_bytes(now);
      if (size != sqlite3_value_bytes(kept) ||
          (size > 0 && std::memcmp(sqlite3_value_blob(now), sqlite3_value_blob(kept),
                                   static_cast<size_t>(size)) != 0))
        return false;
    }
  }
  return true;
}

int Cursor::ColumnIndex(TextView name) const {
  if (!namesDistinct_) {
    for (size_t i = 0; i < names_.size(); ++i) {
      if (EqualsNoCase(names_[i], name)) return static_cast<int>(i);
    }
    return -1;
  }
  // Distinct names: the one match is the first, wherever the search
  // starts. It starts after the column found last, as a row's columns are
  // mostly read in one order row after row.
  const size_t found = lastFound_.Find(
      names_.size(), [&](size_t i) { return EqualsNoCase(names_[i], name); }, 1);
  return found == LastHit::kNone ? -1 : static_cast<int>(found);
}

// SQLite tells a value's size without reading it.
template <typename Source>
void Cursor::CheckNotBinary(int column, const Source& value) const {
  if (StorageOf(value) != SQLITE_BLOB || kinds_[static_cast<size_t>(column)] != ColumnKind::String)
    return;
  throw JetError(jet::kDataTypeMismatch,
                 u"Data type mismatch: the text column '" + names_[static_cast<size_t>(column)] +
                     u"' holds binary data (" + DecimalText(BytesOf(value)) + u" bytes).");
}

// SQLite refused to read a value of the next row. The lengths of the values,
// asked for the same rows, tell its column: length() of a column needs only
// its size, not the value. Without a statement for the lengths, the
// statement itself is asked, wrapped (which SQLite may not do without
// reading the values, when the statement sorts its rows).
RunTimeError Cursor::ValueTooLarge() const {
  const int64_t row = rowsRead_ + 1;
  const Text limit = DecimalText(kLargestValueBytes);
  RunTimeError unnamed = JetError(jet::kOutOfResources, u"A value in row " + DecimalText(row) +
                                                            u" is too large (a value may have at "
                                                            u"most " +
                                                            limit + u" bytes).");
  const int count = sqlite3_column_count(statement_);
  std::string columns, lengths;
  for (int i = 0; i < count; ++i) {
    columns += (i ? ", c" : "c") + std::to_string(i);
    lengths += (i ? ", length(c" : "length(c") + std::to_string(i) + ")";
  }
  const std::string sql = !lengths_.empty()
                              ? lengths_
                              : "with q(" + columns + ") as (" + sqlite3_sql(statement_) +
                                    ") select " + lengths + " from q";
  sqlite3_stmt* probe = nullptr;
  if (sqlite3_prepare_v2(connection_->Handle(), sql.c_str(), -1, &probe, nullptr) != SQLITE_OK) {
    sqlite3_finalize(probe);
    return unnamed;
  }
  for (size_t k = 0; k < values_.size(); ++k)
    sqlite3_bind_text(probe, static_cast<int>(k + 1), values_[k].data(),
                      static_cast<int>(values_[k].size()), SQLITE_STATIC);
  int64_t at = 0;
  while (sqlite3_step(probe) == SQLITE_ROW) {
    if (++at < row) continue;
    const int shown = static_cast<int>(names_.size());
    for (int i = 0; i < shown; ++i) {
      const sqlite3_int64 length = sqlite3_column_int64(probe, i);
      if (length <= kLargestValueBytes) continue;
      sqlite3_finalize(probe);
      return JetError(jet::kOutOfResources,
                      u"The value of column '" + names_[static_cast<size_t>(i)] + u"' in row " +
                          DecimalText(row) + u" is too large (" + DecimalText(length) +
                          u" bytes; a value may have at most " + limit + u").");
    }
    break;
  }
  sqlite3_finalize(probe);
  return unnamed;
}

Variant Cursor::Value(int column) const {
  if (!onRow_) throw NoCurrentRecord();
  const ColumnKind kind = kinds_[static_cast<size_t>(column)];
  if (ahead_) {
    const StoredValue value = block_.Value(at_, static_cast<size_t>(column));
    CheckNotBinary(column, value);
    return ColumnValue(value, kind);
  }
  ConnectionLock lock(connection_->Handle());
  sqlite3_value* value = sqlite3_column_value(statement_, column);
  CheckNotBinary(column, value);
  return ColumnValue(value, kind);
}

// The row's value is asked for once, and then only about itself.
template <typename Source>
void Cursor::TextOf(int column, const Source& value, Text& text, const Locale& locale) const {
  switch (StorageOf(value)) {
    case SQLITE_TEXT:
      ColumnTextInto(value, text);
      return;
    case SQLITE_NULL:
      text.clear();  // Null's text, the buffer kept
      return;
    default:
      CheckNotBinary(column, value);
      text = ToText(ColumnValue(value, kinds_[static_cast<size_t>(column)]), locale);
  }
}

void Cursor::TextInto(int column, Text& text, const Locale& locale) const {
  if (!onRow_) throw NoCurrentRecord();
  if (ahead_) {
    TextOf(column, block_.Value(at_, static_cast<size_t>(column)), text, locale);
    return;
  }
  ConnectionLock lock(connection_->Handle());
  TextOf(column, sqlite3_column_value(statement_, column), text, locale);
}

std::optional<BinaryPreview> Cursor::Binary(int column, size_t headBytes) const {
  if (!onRow_) throw NoCurrentRecord();
  std::string_view bytes;
  if (ahead_) {
    const StoredValue value = block_.Value(at_, static_cast<size_t>(column));
    if (value.storage != SQLITE_BLOB) return std::nullopt;
    bytes = value.bytes;
  } else {
    ConnectionLock lock(connection_->Handle());
    if (sqlite3_column_type(statement_, column) != SQLITE_BLOB) return std::nullopt;
    auto blob = static_cast<const char*>(sqlite3_column_blob(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    if (blob != nullptr) bytes = std::string_view(blob, static_cast<size_t>(size));
  }
  BinaryPreview preview;
  preview.size = bytes.size();
  const size_t head = std::min(headBytes, bytes.size());
  auto first = reinterpret_cast<const uint8_t*>(bytes.data());
  preview.head.assign(first, first + head);
  return preview;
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
  return FieldOf(column);
}

std::shared_ptr<data::Field> SqliteRecordset::FieldOf(int column) {
  if (fields_.empty()) fields_.resize(static_cast<size_t>(cursor_->ColumnCount()));
  std::shared_ptr<data::Field>& field = fields_[static_cast<size_t>(column)];
  if (!field) field = std::make_shared<SqliteField>(cursor_, column);
  return field;
}

}  // namespace qm::dbengine

namespace qm::dbengine {

int32_t SqliteRecordset::FieldCount() { return cursor_->ColumnCount(); }

std::shared_ptr<data::Field> SqliteRecordset::FieldAt(int32_t index) {
  if (index < 0 || index >= cursor_->ColumnCount())
    throw JetError(jet::kItemNotFound, u"Item not found in this collection.");
  return FieldOf(index);
}

}  // namespace qm::dbengine
