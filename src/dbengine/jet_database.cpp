#include "dbengine/jet_database.h"

#include <sqlite3.h>

#include <optional>
#include <set>

#include "dbengine/connection.h"
#include "dbengine/jet_errors.h"
#include "dbengine/jet_file.h"
#include "dbengine/jet_reader_process.h"
#include "dbengine/sqlite_database.h"
#include "dbengine/sqlite_table_writer.h"
#include "dbengine/temporary_file.h"

namespace qm::dbengine {

namespace {

constexpr char16_t kNoSuchTable[] = u"no such table: ";

// The most SQLite takes in one value: a Jet memo or OLE object holds up to a
// gigabyte.
constexpr int kLongestCopiedValue = 1000000000;

// The temporary database: its file outlives the connection on it.
struct Store {
  TemporaryFile file;
  std::unique_ptr<Connection> connection;
};

void Execute(sqlite3* handle, const char* sql) {
  int result = sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) throw SqliteError(handle, result);
}

// The copy is scratch data: no journal on disk and no syncing, as nothing is
// lost if it is. Statements on it cannot reach another file.
std::shared_ptr<Connection> OpenStore() {
  auto store = std::make_shared<Store>();
  sqlite3* handle = nullptr;
  int result = sqlite3_open_v2(store->file.Path().c_str(), &handle,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE, nullptr);
  store->connection = std::make_unique<Connection>(handle);
  if (result != SQLITE_OK) throw SqliteError(handle, result);
  sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  Execute(handle, "pragma journal_mode = memory");
  Execute(handle, "pragma synchronous = off");
  return std::shared_ptr<Connection>(store, store->connection.get());
}

// The table SQLite could not find, from its message.
std::optional<std::string> MissingTable(const RunTimeError& error) {
  const Text& description = error.Description();
  TextView prefix(kNoSuchTable);
  if (error.Number() != jet::kTableNotFound || !description.starts_with(prefix)) {
    return std::nullopt;
  }
  return ToUtf8(TextView(description).substr(prefix.size()));
}

// Where the Jet file is and what it holds.
struct JetSource {
  std::string path;
  Text name;
  FileFormat format;
  std::vector<std::string> tables;
  std::vector<data::TableIndex> indexes;  // built on the copies
};

class JetDatabase : public data::Database {
 public:
  JetDatabase(JetSource file, std::shared_ptr<Connection> connection, const Locale& locale)
      : file_(std::move(file)), connection_(connection), sqlite_(std::move(connection), locale) {}

  std::shared_ptr<data::Recordset> OpenRecordset(const Text& sql, int16_t type,
                                                 int16_t lockEdit) override {
    for (;;) {
      try {
        return sqlite_.OpenRecordset(sql, type, lockEdit);
      } catch (const RunTimeError& error) {
        std::optional<std::string> missing = MissingTable(error);
        if (!missing) throw;
        ReadOnFirstUse(*missing);
      }
    }
  }

 private:
  // A table already copied that SQLite still cannot find is not the one the
  // statement means; that ends the search as well.
  void ReadOnFirstUse(const std::string& wanted) {
    std::optional<std::string> table = FindTableName(file_.tables, wanted);
    if (!table || copied_.contains(*table)) {
      throw JetError(jet::kTableNotFound, u"Cannot find the input table or query '" +
                                              FromUtf8(wanted) + u"' in database '" + file_.name +
                                              u"'. Make sure it exists and that its name is "
                                              u"spelled correctly.");
    }
    // The copy holds every value, however large; a statement then refuses
    // to read one past the limit, naming its column.
    sqlite3* handle = connection_->Handle();
    const int limit = sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, kLongestCopiedValue);
    struct RestoreLimit {
      sqlite3* handle;
      int limit;
      ~RestoreLimit() { sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, limit); }
    } restore{handle, limit};
    SqliteTableWriter writer(handle, file_.indexes);
    ReadJetTableApart(file_.path, file_.name, file_.format, *table, writer);
    copied_.insert(*table);
  }

  JetSource file_;
  std::shared_ptr<Connection> connection_;
  SqliteDatabase sqlite_;
  std::set<std::string> copied_;
};

}  // namespace

std::shared_ptr<data::Database> OpenJetDatabase(const std::string& path, const Text& name,
                                                FileFormat format, const Locale& locale,
                                                std::vector<data::TableIndex> indexes) {
  JetSource file{path, name, format, ListJetTables(path, name, format), std::move(indexes)};
  return std::make_shared<JetDatabase>(std::move(file), OpenStore(), locale);
}

}  // namespace qm::dbengine
