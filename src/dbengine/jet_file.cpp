/*
 * Opens a Jet file through libmdb, refuses it when its pages do not add up, and hands its tables
 * one at a time to a sink. Open counts the pages from the file's size, opens the handle, checks
 * the table of objects and only then reads the catalog, from which it takes the names of the user
 * tables. ReadTable finds a table's catalog entry, reads its definition and checks its page map
 * before a row is read. Both paths rest on the handle and the page count kept in Impl, so the
 * count must be set before either check runs.
 */
#include "dbengine/jet_file.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>

#include "dbengine/jet_errors.h"
#include "dbengine/jet_field.h"
#include "dbengine/jet_table_reader.h"
#include "dbengine/mdb.h"

namespace qm::dbengine {

namespace {

constexpr uint64_t kJet3PageSize = 2048;
constexpr uint64_t kJet4PageSize = 4096;
// The header page, the first free-space map, and the definition of the table
// of objects, which the library reads first.
constexpr uint64_t kObjectsTablePage = 2;

RunTimeError CannotOpen(const Text& name, TextView reason) {
  return JetError(jet::kCorrupt, u"Cannot open database '" + name +
                                     u"': the file is damaged or truncated (" + Text(reason) +
                                     u").");
}

RunTimeError CannotRead(const Text& name, const std::string& table, std::string_view reason) {
  return JetError(jet::kCorrupt, u"Cannot read table '" + FromUtf8(table) + u"' of database '" +
                                     name + u"': the file is damaged or truncated (" +
                                     FromUtf8(reason) + u").");
}

struct TableDeleter {
  void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using TablePtr = std::unique_ptr<MdbTableDef, TableDeleter>;

}  // namespace

// Owns the libmdb handle, so a throw halfway through Open still closes it. Copying is barred
// because two copies would close the same handle twice.
struct JetFile::Impl {
  Text name;
  uint64_t pages = 0;
  MdbHandle* mdb = nullptr;
  std::vector<std::string> tables;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (mdb != nullptr) mdb_close(mdb);
  }

  // The table's definition and columns; nothing when the library cannot read
  // them.
  TablePtr ReadTable(MdbCatalogEntry* entry) const {
    // The page number comes from the file itself. In a file of 10 pages the last is page 9, so 10
    // or more is refused before the library is asked to read it.
    if (entry->table_pg >= pages) return nullptr;
    TablePtr table(mdb_read_table(entry));
    if (table == nullptr || mdb_read_columns(table.get()) == nullptr) return nullptr;
    return table;
  }

  // Every page the table's usage map names must lie in the file: the library
  // passes over a page it cannot read, and the rows on it would go missing
  // without a word.
  std::string MissingPages(MdbTableDef* table) const {
    if (table->usage_map == nullptr || table->map_sz == 0) return "its map of pages is missing";
    guint32 page = 0;
    // Each pass must reach a higher page than the last, so a sound map ends within the page count;
    // the bound keeps the walk finite.
    for (uint64_t seen = 0; seen <= pages; ++seen) {
      gint32 next =
          mdb_map_find_next(mdb, table->usage_map, static_cast<unsigned int>(table->map_sz), page);
      if (next <= 0) return "";
      if (static_cast<guint32>(next) <= page) return "its map of pages is damaged";
      page = static_cast<guint32>(next);
      if (page >= pages) {
        return "its page " + std::to_string(page) + " lies beyond the file's " +
               std::to_string(pages) + " pages";
      }
    }
    return "its map of pages is damaged";
  }

  // The table of objects, read the way the library reads it, with its pages
  // checked first: the catalog of a file cut short would otherwise lack the
  // tables on the missing pages.
  void CheckObjectsTable() const {
    // The catalog has not been read yet, so the entry is made by hand: zeroed, then given just
    // what leads to the table's definition.
    MdbCatalogEntry objects;
    std::memset(&objects, 0, sizeof objects);
    objects.mdb = mdb;
    objects.object_type = MDB_TABLE;
    objects.table_pg = kObjectsTablePage;
    std::strcpy(objects.object_name, "MSysObjects");
    TablePtr table = ReadTable(&objects);
    if (table == nullptr) throw CannotOpen(name, u"its table of objects cannot be read");
    std::string missing = MissingPages(table.get());
    if (!missing.empty()) throw CannotOpen(name, u"table of objects: " + FromUtf8(missing));
  }

  MdbCatalogEntry* FindEntry(const std::string& stored) const {
    for (unsigned int i = 0; i < mdb->num_catalog; ++i) {
      auto entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
      // The match is exact, letter case included. A name typed by a user must first be turned into
      // the stored spelling, as FindTableName does.
      if (entry->object_type == MDB_TABLE && stored == entry->object_name) return entry;
    }
    return nullptr;
  }
};

namespace {

// A Jet file is a whole number of pages; a copy cut short is found here,
// before the library reads past its end.
uint64_t CountPages(const std::string& path, const Text& name, FileFormat format) {
  uint64_t pageSize = format == FileFormat::Jet3 ? kJet3PageSize : kJet4PageSize;
  std::error_code error;
  uint64_t size = std::filesystem::file_size(path, error);
  if (error) throw CannotOpen(name, FromUtf8(error.message()));
  if (size % pageSize != 0) {
    throw CannotOpen(name, u"its " + DecimalText(size) + u" bytes are not a whole number of " +
                               DecimalText(pageSize) + u"-byte pages");
  }
  // Page 2 must exist, so three whole pages are the least accepted: 6144 bytes for Jet 3, 12288
  // for Jet 4.
  if (size / pageSize <= kObjectsTablePage) {
    throw CannotOpen(name, u"it holds only " + DecimalText(size / pageSize) + u" pages");
  }
  return size / pageSize;
}

}  // namespace

std::unique_ptr<JetFile> JetFile::Open(const std::string& path, const Text& name,
                                       FileFormat format) {
  auto impl = std::make_unique<Impl>();
  impl->name = name;
  impl->pages = CountPages(path, name, format);
  impl->mdb = mdb_open(path.c_str(), MDB_NOFLAGS);
  if (impl->mdb == nullptr) throw CannotOpen(name, u"its header cannot be read");
  // The page count was worked out from the caller's format. Were the header of the other
  // generation, the page size and each check against the count would be wrong.
  auto expected = format == FileFormat::Jet3 ? MDB_VER_JET3 : MDB_VER_JET4;
  if (impl->mdb->f->jet_version != static_cast<guint32>(expected)) {
    throw CannotOpen(name, u"its header contradicts itself");
  }
  impl->CheckObjectsTable();
  if (mdb_read_catalog(impl->mdb, MDB_TABLE) == nullptr) {
    throw CannotOpen(name, u"its table of objects cannot be read");
  }
  for (unsigned int i = 0; i < impl->mdb->num_catalog; ++i) {
    auto entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(impl->mdb->catalog, i));
    if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) {
      impl->tables.emplace_back(entry->object_name);
    }
  }
  // The constructor is private, which std::make_unique cannot reach, hence the plain new.
  return std::unique_ptr<JetFile>(new JetFile(std::move(impl)));
}

JetFile::JetFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete; unique_ptr could not delete it from the header.
JetFile::~JetFile() = default;

const std::vector<std::string>& JetFile::TableNames() const { return impl_->tables; }

std::optional<std::string> FindTableName(const std::vector<std::string>& tables,
                                         std::string_view name) {
  for (const std::string& table : tables) {
    // Equal lengths are required first, or "Order" would match the start of "Orders". The length
    // also bounds the comparison, as a string_view need not end in a zero.
    if (table.size() == name.size() &&
        sqlite3_strnicmp(table.data(), name.data(), static_cast<int>(name.size())) == 0) {
      return table;
    }
  }
  return std::nullopt;
}

void JetFile::ReadTable(const std::string& table, TableSink& sink) {
  MdbCatalogEntry* entry = impl_->FindEntry(table);
  if (entry == nullptr) throw CannotRead(impl_->name, table, "the file has no such table");
  TablePtr definition = impl_->ReadTable(entry);
  if (definition == nullptr) throw CannotRead(impl_->name, table, "its definition cannot be read");
  std::string missing = impl_->MissingPages(definition.get());
  if (!missing.empty()) throw CannotRead(impl_->name, table, missing);
  try {
    // DamagedData knows neither table nor file, so both are added here. Other exceptions, such as
    // those a sink throws, pass through unchanged.
    ReadJetTable(impl_->mdb, definition.get(), table, sink);
  } catch (const jetfield::DamagedData& damage) {
    throw CannotRead(impl_->name, table, damage.what());
  }
}

}  // namespace qm::dbengine
