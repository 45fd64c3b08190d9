#include "dbengine/sqlite_file.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>

#include "dbengine/connection.h"
#include "dbengine/file_format.h"
#include "dbengine/jet_errors.h"
#include "dbengine/sqlite_database.h"
#include "posix/processors.h"

namespace qm::dbengine {

namespace {

// A writer waits this long for another connection's write to finish before a
// statement fails with "database is locked".
constexpr int kBusyTimeoutMs = 2000;

uint32_t BigEndian(std::string_view bytes, size_t offset, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

RunTimeError CannotOpen(int32_t number, const Text& name, TextView reason) {
  return JetError(number, u"Cannot open database '" + name + u"': " + Text(reason) + u".");
}

// The header records how many pages the file holds (when its change counter
// and "valid for" number agree, and unless the file is in WAL mode, where the
// log holds pages too); a copy cut short is found here rather than by the
// first query that reaches a missing page.
void CheckNotTruncated(const std::string& path, const Text& name, std::string_view header) {
  if (header.size() < kHeaderSize) {
    throw CannotOpen(jet::kCorrupt, name, u"the file is truncated inside its header");
  }
  uint64_t pageSize = BigEndian(header, 16, 2);
  if (pageSize == 1) pageSize = 65536;
  bool rollbackJournal = header[18] == 1 && header[19] == 1;
  bool countValid = BigEndian(header, 24, 4) == BigEndian(header, 92, 4);
  uint64_t pages = BigEndian(header, 28, 4);
  if (!rollbackJournal || !countValid || pages == 0) return;
  std::error_code error;
  uint64_t size = std::filesystem::file_size(path, error);
  if (!error && size < pages * pageSize) {
    throw CannotOpen(jet::kCorrupt, name,
                     u"the file is truncated (it holds " + DecimalText(size) + u" of " +
                         DecimalText(pages * pageSize) + u" bytes)");
  }
}

// sqlite3_open_v2 reads a name that starts with "file:" as a URI; a relative
// path is anchored so that a file of that name is opened instead.
std::string FileName(const std::string& path) {
  return std::filesystem::path(path).is_absolute() ? path : "./" + path;
}

std::shared_ptr<Connection> Connect(const std::string& path, const Text& name, bool readOnly) {
  sqlite3* handle = nullptr;
  // Results are read ahead on threads of their own where a processor is
  // spare, and SQLite then takes its lock on every call. Else the connection
  // is only ever used by the thread of the run that opened it, and SQLite
  // need not.
  const size_t readers = ReaderThreads::For(posix::UsableProcessors());
  int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_EXRESCODE |
              (readers > 0 ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX);
  int result = sqlite3_open_v2(FileName(path).c_str(), &handle, flags, nullptr);
  auto connection = std::make_shared<Connection>(handle, readers);
  if (result != SQLITE_OK) {
    RunTimeError error = SqliteError(handle, result);
    throw CannotOpen(error.Number(), name, error.Description());
  }
  return connection;
}

// Jet's SQL has no ATTACH: a statement cannot reach another file.
void Configure(sqlite3* handle, const Text& name, bool exclusive) {
  sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  if (exclusive) {
    int result = sqlite3_exec(handle, "pragma locking_mode = exclusive", nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) {
      RunTimeError error = SqliteError(handle, result);
      throw CannotOpen(error.Number(), name, error.Description());
    }
  }
}

// SQLite reads a file lazily; reading its schema now makes a file it cannot
// read fail here, naming the file, rather than at the first query.
void ReadSchema(sqlite3* handle, const Text& name) {
  int result =
      sqlite3_exec(handle, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
  if (result != SQLITE_OK) {
    RunTimeError error = SqliteError(handle, result);
    throw CannotOpen(error.Number(), name, error.Description());
  }
}

}  // namespace

std::shared_ptr<data::Database> OpenSqliteFile(const std::string& path, const Text& name,
                                               std::string_view header, bool exclusive,
                                               bool readOnly, const Locale& locale) {
  CheckNotTruncated(path, name, header);
  auto connection = Connect(path, name, readOnly);
  Configure(connection->Handle(), name, exclusive);
  ReadSchema(connection->Handle(), name);
  return std::make_shared<SqliteDatabase>(std::move(connection), locale);
}

}  // namespace qm::dbengine
