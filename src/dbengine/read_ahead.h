// A result read ahead of its reader: a thread of its own steps the
// statement and copies each row's values (their storage class and bytes),
// handing the rows over in blocks, so that the reader takes them without
// SQLite. A few blocks wait at most, each bounded in rows and in bytes.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/batch_queue.h"
#include "dbengine/column_value.h"

namespace qm::dbengine {

// Rows copied out of a statement, `columns` values each, texts turned into
// UTF-16 as they are copied.
class RowBlock {
 public:
  void Clear(size_t columns);
  // The statement's current row, the first columns Clear was told of; a
  // number in a text column keeps the text SQLite would give for it too.
  void Add(sqlite3_stmt* statement, const std::vector<ColumnKind>& kinds);

  size_t Rows() const { return rows_; }
  // The room its values take, texts at two bytes a unit.
  size_t Bytes() const { return bytes_.size() + units_.size() * sizeof(char16_t); }
  StoredValue Value(size_t row, size_t column) const {
    const Cell& cell = cells_[row * columns_ + column];
    const bool blob = cell.storage == SQLITE_BLOB;
    return StoredValue{
        cell.storage,
        cell.subtype,
        cell.storage == SQLITE_INTEGER ? cell.integer : 0,
        cell.storage == SQLITE_FLOAT ? cell.real : 0,
        blob ? TextView() : TextView(units_.data() + cell.offset, cell.size),
        blob ? std::string_view(bytes_.data() + cell.offset, cell.size) : std::string_view()};
  }

  // The result ends after these rows; with `error`, at that failure.
  bool last = false;
  std::exception_ptr error;

 private:
  // A block holds far less than 4 GiB: 256 KiB and the row past that, of
  // values of at most 16 MiB each. SQLite keeps a subtype's low 8 bits.
  struct Cell {
    uint32_t offset;  // into units_ for a text, bytes_ for a blob
    uint32_t size;
    union {
      sqlite3_int64 integer;  // SQLITE_INTEGER
      double real;            // SQLITE_FLOAT
    };
    uint8_t storage;
    uint8_t subtype;
  };
  void AddText(Cell& cell, sqlite3_value* value);
  void AddBlob(Cell& cell, sqlite3_value* value);

  size_t columns_ = 0;
  size_t rows_ = 0;
  std::vector<Cell> cells_;
  Text units_;
  std::string bytes_;
};

// Emptied blocks kept for the results of one connection, so that result
// after result fills the same few.
using SpareBlocks = BatchQueue<RowBlock>;

// The blocks of one result between the thread that reads it and its reader.
class ReadAhead {
 public:
  explicit ReadAhead(SpareBlocks& spares);
  // The reading thread's: the next block to fill (emptied), and its hand
  // over; false when the reader has stopped reading, so that the thread
  // stops too.
  RowBlock TakeSpare();
  // Waits while the blocks waiting hold kMostBytesWaiting (a block larger
  // than that waits alone).
  bool Hand(RowBlock block);
  bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }
  // A failure outside a step (no memory for the next block): the reader
  // takes the blocks handed over, then meets `error` where the next would
  // have been, rather than an end that would cut the result short.
  void Fail(std::exception_ptr error);
  // Called last by the reading thread: it no longer touches the statement.
  void Release();

  // The reader's: the next block, its predecessor given back for reuse.
  void Next(RowBlock& block);
  // The last block, done with.
  void GiveBack(RowBlock& block);
  // Stops the reading thread (after the step it is taking) and waits until
  // it has let go of the statement.
  void Stop();

 private:
  BatchQueue<RowBlock> blocks_;
  SpareBlocks& spares_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t bytesWaiting_ = 0;
  bool released_ = false;
  std::exception_ptr failure_;
};

// The threads results are read ahead on, kept for the connection's life: a
// report opens one result after another, and a thread started for each
// would cost more than it saves on a short one.
class ReaderThreads {
 public:
  // How many a connection keeps on `processors` usable processors: none
  // where there is no processor to spare beside the report's own threads,
  // or where SQLite was built without its locks; else one for each of the
  // two results a report reads at once.
  static size_t For(size_t processors);

  explicit ReaderThreads(size_t most);
  ~ReaderThreads();
  ReaderThreads(const ReaderThreads&) = delete;
  ReaderThreads& operator=(const ReaderThreads&) = delete;

  // Runs `work` on a thread of its own; false when every thread is busy.
  bool Run(std::function<void()> work);
  SpareBlocks& Spares() { return spares_; }

 private:
  void Serve();

  const size_t most_;
  SpareBlocks spares_;
  std::mutex mutex_;
  std::condition_variable workQueued_;
  std::deque<std::function<void()>> work_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;  // threads waiting, less the work queued for them
  bool closing_ = false;
};

}  // namespace qm::dbengine
