// A Jet database file of the 1997 generation (Jet 3) or the 2000 generation
// (Jet 4), as the host writes its database, read through libmdb and never
// written. Its tables are copied into SQLite, one at a time, so that the
// engine's statements run on them unchanged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "dbengine/file_format.h"
#include "dbengine/jet_cell.h"

namespace qm::dbengine {

// The name in `tables` equal to `name` without regard to ASCII letter case,
// as SQLite matches names; nothing when there is none.
std::optional<std::string> FindTableName(const std::vector<std::string>& tables,
                                         std::string_view name);

class JetFile {
 public:
  // Opens `path`, which holds `format` (Jet3 or Jet4), read-only; `name` is
  // the path as the caller gave it, for messages. The file's size is checked
  // against its page size and its table of objects against the pages the
  // file holds before anything else is read, so that a truncated or damaged
  // file fails here with 3049 naming it.
  static std::unique_ptr<JetFile> Open(const std::string& path, const Text& name,
                                       FileFormat format);
  ~JetFile();
  JetFile(const JetFile&) = delete;
  JetFile& operator=(const JetFile&) = delete;

  // The file's own tables (the system tables left out), named as stored.
  const std::vector<std::string>& TableNames() const;

  // Hands `table` (a stored name) to `sink`: its shape, then its rows one at
  // a time. Columns are declared so that the engine types their values as Jet
  // does (see jet_field.h). A damaged table fails with 3049 naming the table
  // and the file, before the sink's End.
  void ReadTable(const std::string& table, TableSink& sink);

 private:
  struct Impl;
  explicit JetFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qm::dbengine
