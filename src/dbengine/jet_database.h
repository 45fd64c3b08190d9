// A Jet file opened as a database. The file is only ever read, whatever the
// caller asks for: the component never writes its data. Each table a
// statement names is copied, on its first use, into a temporary SQLite
// database on disk, where the statement then runs as on any SQLite file, in
// Jet's dialect (jet_sql.h) with Jet's typing (jet_field.h).
//
// The tables a statement needs are found by SQLite itself: the statement is
// prepared, and while SQLite answers "no such table: X", the file's table
// named X (ASCII letter case aside, as SQLite matches names) is copied in and
// the statement is prepared again. Nothing of the statement is ever put into
// SQL text: X only picks one of the file's own table names, and those are
// always written as quoted identifiers. A table is copied once per open
// database; the temporary file is removed when the database and every result
// opened on it are gone. The Jet file itself is read by a child process
// (jet_reader_process.h), so that a damaged file cannot bring this one down.
#pragma once

#include <memory>
#include <string>

#include "core/locale.h"
#include "core/text.h"
#include "data/dbengine.h"
#include "dbengine/file_format.h"

namespace qm::dbengine {

// `path` holds `format` (Jet3 or Jet4); `name` is the path as given, for
// messages. A damaged or truncated file fails with 3049 naming it, here or at
// the first statement that reads the damaged table. A statement naming a
// table the file lacks fails with 3078 naming the table and the file; one
// naming a column its tables lack with SQLite's "no such column" (3061).
// Jet's functions in its statements read and write dates and numbers in
// `locale`. Each table copied gets those of `indexes` that are on it.
std::shared_ptr<data::Database> OpenJetDatabase(const std::string& path, const Text& name,
                                                FileFormat format, const Locale& locale,
                                                std::vector<data::TableIndex> indexes = {});

}  // namespace qm::dbengine
