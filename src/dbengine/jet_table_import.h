// Copying one Jet table into SQLite: the table with its columns, its rows one
// at a time through a prepared statement, and the indexes the report's
// statements need, all in one transaction.
#pragma once

#include <sqlite3.h>

#include <string>

#include "dbengine/mdb.h"

namespace qm::dbengine {

// Creates `name` in `target` after `table` (whose columns have been read) and
// copies its rows. Memory stays flat whatever the table's size: one row is
// held at a time. Fails with jetfield::DamagedData when the file's data is
// damaged, among others when fewer rows can be read than the table records,
// and with the RunTimeError of a failing SQLite call; either way the
// transaction is rolled back and nothing of the table is left.
void ImportJetTable(MdbHandle* mdb, MdbTableDef* table, const std::string& name, sqlite3* target);

// `name` as an SQL identifier: in double quotes, those inside doubled.
std::string QuotedIdentifier(const std::string& name);

}  // namespace qm::dbengine
