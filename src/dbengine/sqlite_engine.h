// Our database engine: the DAO-shaped interface over SQLite files, with
// statements in Jet's dialect translated to SQLite's. The host's own Jet files
// (Jet 3 and Jet 4) are read through a temporary SQLite copy of the tables
// the statements use (jet_database.h).
#pragma once

#include <memory>
#include <vector>

#include "core/locale.h"
#include "data/dbengine.h"

namespace qm::dbengine {

// Workspaces(0) is the default workspace, any other index fails with 3265.
// OpenDatabase opens an existing file, never creating one: a missing file
// fails with 3024 ("Could not find file '...'."), a file that holds no
// database we read with 3343, naming the file and what it begins with (a file
// of the later ACE format says so). A file is told by its first bytes, not
// by its name. Jet's functions in statements (Format, CStr, CDate, "&") read
// and write dates and numbers in `locale`, the user's. The tables copied
// from a Jet file get the `copyIndexes` on them, those the host's statements
// look them up by.
std::shared_ptr<data::DBEngine> CreateSqliteEngine(const Locale& locale = EnglishUsLocale(),
                                                   std::vector<data::TableIndex> copyIndexes = {});

}  // namespace qm::dbengine
