#include "dbengine/read_ahead.h"

#include <utility>

namespace qm::dbengine {

namespace {

// Blocks handed over and not yet taken: enough for the reading thread to
// keep ahead, few enough that a result of any size costs a few blocks.
constexpr size_t kBlocksWaiting = 3;
// The bytes of the blocks waiting, so that long texts do not pile up.
constexpr size_t kMostBytesWaiting = 1 << 20;

// Blocks kept for reuse, per result read at once: the waiting ones, the
// reader's, the one being filled. One given back beyond them is freed, as is
// the room of a block that held long texts.
constexpr size_t kSparesPerReader = kBlocksWaiting + 2;
constexpr size_t kBytesKept = 1 << 20;

// The report's own threads (its caller's and its layout's) beside the
// deflating ones: a reading thread pays only where a processor is left.
constexpr size_t kFewestProcessors = 4;
constexpr size_t kMostReaders = 2;

}  // namespace

void RowBlock::Clear(size_t columns) {
  columns_ = columns;
  rows_ = 0;
  cells_.clear();
  units_.clear();
  bytes_.clear();
  if (units_.capacity() * sizeof(char16_t) > kBytesKept) Text().swap(units_);
  if (bytes_.capacity() > kBytesKept) std::string().swap(bytes_);
  last = false;
  error = nullptr;
}

void RowBlock::AddText(Cell& cell, sqlite3_value* value) {
  cell.offset = static_cast<uint32_t>(units_.size());
  AppendColumnText(value, units_);
  cell.size = static_cast<uint32_t>(units_.size() - cell.offset);
}

void RowBlock::AddBlob(Cell& cell, sqlite3_value* value) {
  const void* blob = sqlite3_value_blob(value);
  const int size = sqlite3_value_bytes(value);
  cell.offset = static_cast<uint32_t>(bytes_.size());
  cell.size = size > 0 ? static_cast<uint32_t>(size) : 0;
  if (blob != nullptr) bytes_.append(static_cast<const char*>(blob), cell.size);
}

// The type first, then the value, as SQLite asks: a type asked after a
// conversion would be the converted one.
void RowBlock::Add(sqlite3_stmt* statement, const std::vector<ColumnKind>& kinds) {
  for (size_t column = 0; column < columns_; ++column) {
    const int i = static_cast<int>(column);
    sqlite3_value* value = sqlite3_column_value(statement, i);
    Cell cell{0, 0, {0}, static_cast<uint8_t>(sqlite3_value_type(value)), 0};
    switch (cell.storage) {
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        cell.subtype = static_cast<uint8_t>(sqlite3_value_subtype(value));
        if (cell.storage == SQLITE_INTEGER)
          cell.integer = sqlite3_value_int64(value);
        else
          cell.real = sqlite3_value_double(value);
        if (kinds[column] == ColumnKind::String) AddText(cell, value);
        break;
      case SQLITE_TEXT:
        AddText(cell, value);
        break;
      case SQLITE_BLOB:
        AddBlob(cell, value);
        break;
      default:
        break;
    }
    cells_.push_back(cell);
  }
  ++rows_;
}

ReadAhead::ReadAhead(SpareBlocks& spares) : blocks_(kBlocksWaiting), spares_(spares) {}

RowBlock ReadAhead::TakeSpare() {
  RowBlock block;
  spares_.TryPop(&block);
  return block;
}

bool ReadAhead::Hand(RowBlock block) {
  const size_t bytes = block.Bytes();
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return Stopping() || bytesWaiting_ == 0 || bytesWaiting_ + bytes <= kMostBytesWaiting;
    });
    if (Stopping()) return false;
    bytesWaiting_ += bytes;
  }
  return blocks_.Push(std::move(block));
}

void ReadAhead::Fail(std::exception_ptr error) {
  {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
  }
  blocks_.Close();
}

void ReadAhead::Release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void ReadAhead::GiveBack(RowBlock& block) {
  block.Clear(0);
  spares_.TryPush(std::move(block));
  block = RowBlock();
}

void ReadAhead::Next(RowBlock& block) {
  GiveBack(block);
  block = RowBlock();
  if (!blocks_.Pop(&block)) {
    // Closed by a failure of the reading thread (Stop closes it too, and
    // the reader does not ask after that).
    std::lock_guard lock(mutex_);
    block.last = true;
    block.error = failure_;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    bytesWaiting_ -= block.Bytes();
  }
  changed_.notify_all();
}

void ReadAhead::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_.store(true, std::memory_order_relaxed);
  }
  changed_.notify_all();
  blocks_.Close(true);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return released_; });
}

ReaderThreads::ReaderThreads(size_t most) : most_(most), spares_(most * kSparesPerReader) {}

size_t ReaderThreads::For(size_t processors) {
  if (sqlite3_threadsafe() == 0 || processors < kFewestProcessors) return 0;
  return kMostReaders;
}

ReaderThreads::~ReaderThreads() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  workQueued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

bool ReaderThreads::Run(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (idle_ == 0) {
      if (threads_.size() >= most_) return false;
      threads_.emplace_back([this] { Serve(); });
      ++idle_;
    }
    --idle_;
    work_.push_back(std::move(work));
  }
  workQueued_.notify_one();
  return true;
}

void ReaderThreads::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    workQueued_.wait(lock, [this] { return closing_ || !work_.empty(); });
    if (work_.empty()) return;
    std::function<void()> work = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    work();
    work = nullptr;
    lock.lock();
    ++idle_;
  }
}

}  // namespace qm::dbengine
