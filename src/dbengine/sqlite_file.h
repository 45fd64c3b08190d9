// Opening an SQLite database file: an existing one only, never creating it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/locale.h"
#include "core/text.h"
#include "data/dbengine.h"

namespace qm::dbengine {

// `path` is the file, `name` the path as the caller gave it (for messages) and
// `header` the file's first bytes. Shared unless `exclusive` (then the file is
// locked for this connection once it is first read); read-write unless
// `readOnly`. A file shorter than its header says, or one SQLite cannot read,
// fails with source kJetSource and a message naming the file (3049 for a
// damaged file, 3343 for one that is no database). Jet's functions in its
// statements read and write dates and numbers in `locale`.
std::shared_ptr<data::Database> OpenSqliteFile(const std::string& path, const Text& name,
                                               std::string_view header, bool exclusive,
                                               bool readOnly, const Locale& locale);

}  // namespace qm::dbengine
