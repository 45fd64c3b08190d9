// One open SQLite connection, shared by the database object and every result
// set opened on it: a result set outlives the Database variable it came from,
// as DAO's do.
#pragma once

#include <sqlite3.h>

namespace qm::dbengine {

class Connection {
 public:
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  ~Connection() { sqlite3_close_v2(handle_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* Handle() const { return handle_; }

 private:
  sqlite3* handle_;
};

}  // namespace qm::dbengine
