// A database on an open SQLite connection. OpenRecordset takes a statement in
// Jet's dialect (see jet_sql.h) and gives a forward-only, read-only result of
// it, whatever type and lock type are asked for: this engine has no other.
#pragma once

#include <sqlite3.h>

#include <memory>

#include "core/locale.h"
#include "data/dbengine.h"
#include "dbengine/connection.h"
#include "dbengine/statement_cache.h"

namespace qm::dbengine {

class SqliteDatabase : public data::Database {
 public:
  // Registers Jet's functions (jet_functions.h) on the connection.
  SqliteDatabase(std::shared_ptr<Connection> connection, const Locale& locale);

  // Fails, with source kJetSource, for what Jet refuses (jet_sql.h), for what
  // SQLite rejects (its own message, numbered as in jet_errors.h), with 3219
  // for a statement that would change the database or gives no columns, and
  // with 3061 for a name SQLite reads as a parameter. A result column that is
  // an expression takes the type its shape gives (jet_sql.h): Min and Max of
  // a date column are a Date, Sum of a Currency column a Currency.
  std::shared_ptr<data::Recordset> OpenRecordset(const Text& sql, int16_t type,
                                                 int16_t lockEdit) override;

  // The connection underneath, for diagnostics and tests.
  sqlite3* Handle() const { return connection_->Handle(); }

 private:
  // A statement of a form kept, its values bound; nullptr when `sql` is of
  // none, or its kept statement could not stand for it (SQLite compiled it
  // anew, or it failed): it is then opened as it stands.
  std::shared_ptr<data::Recordset> OpenKept(const Text& sql);

  std::shared_ptr<Connection> connection_;
  StatementCache statements_;
};

}  // namespace qm::dbengine
