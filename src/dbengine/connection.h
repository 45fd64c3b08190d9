// One open SQLite connection, shared by the database object and every result
// set opened on it: a result set outlives the Database variable it came from,
// as DAO's do.
#pragma once

#include <sqlite3.h>

#include <memory>

#include "dbengine/read_ahead.h"

namespace qm::dbengine {

class Connection {
 public:
  // With `readers`, results on the connection are read ahead on up to that
  // many threads of their own; the connection must then have been opened in
  // SQLite's serialized mode (SQLITE_OPEN_FULLMUTEX), so that SQLite takes
  // its lock on every call made on it, from any thread.
  explicit Connection(sqlite3* handle, size_t readers = 0)
      : handle_(handle),
        readers_(readers > 0 ? std::make_unique<ReaderThreads>(readers) : nullptr) {}
  // Every result is done with by now, and with it the work of its thread.
  ~Connection() {
    readers_.reset();
    sqlite3_close_v2(handle_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* Handle() const { return handle_; }
  // The threads results may be read ahead on; nullptr when there are none.
  ReaderThreads* Readers() const { return readers_.get(); }

 private:
  sqlite3* handle_;
  std::unique_ptr<ReaderThreads> readers_;
};

// The connection's own lock held across calls whose answers belong
// together, such as a step and its error message, or a value and the bytes
// SQLite converts it to, while a result is read ahead on another thread.
// Without SQLite's locks (a connection no result is read ahead on) it is
// nothing.
class ConnectionLock {
 public:
  explicit ConnectionLock(sqlite3* handle) : mutex_(sqlite3_db_mutex(handle)) {
    sqlite3_mutex_enter(mutex_);
  }
  ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

}  // namespace qm::dbengine
