/*
 * Builds database files by running SQL scripts over a short-lived SQLite connection of its own,
 * apart from the engine under test. The file is closed again before the engine opens it, and an
 * SQL error becomes a test failure, not an exception.
 */
#include "property_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/property_db.h"

namespace qm::dbengine::testing {

// Dates are stored as days since 1899-12-30, which is what subtracting 2415018.5 from the Julian
// day gives: 2024-01-01 becomes 45292, and 12:30 on 2024-06-15 becomes 45458.52. Doubled quotes
// stand for one, so a code reads P'04.
const char kSampleRows[] = R"sql(
insert into owner values ('O1', 'Ann Owner', 'ann@example.com'), ('O2', 'Bob Owner', null);
insert into property (code, address1, ownercode) values
  ('P001', '1 High Street', 'O1'), ('P002', '2 Low Road', 'o2'),
  ('P003', '3 Lost Lane', 'O9'), ('P''04', '4 O''Neill Way', 'O1');
insert into glcodes values ('REP', 'Repairs', 2), ('INS', 'Insurance', 2), ('RENT', 'Rent', 1);
insert into expenses values
  ('P001', julianday('2023-12-31') - 2415018.5, 10, 'REP', 'R0', 'Early Ltd', 'Too early', -1),
  ('P001', julianday('2024-01-01') - 2415018.5, 120.5, 'REP', 'INV-1', 'Fix-it Ltd',
   'Boiler service', -1),
  ('p001', julianday('2024-03-01') - 2415018.5, 0.1, 'rep', 'INV-2', 'Small Jobs', '', 0),
  ('P001', julianday('2024-06-15 12:30') - 2415018.5, 99.99, 'ins', null, 'Cover plc', null, 0),
  ('P001', julianday('2024-07-01') - 2415018.5, 500, 'RENT', 'R1', 'Tenant', 'Rent', -1),
  ('P001', julianday('2024-08-01') - 2415018.5, 5, 'NOPE', 'R2', 'Nobody', 'No group', -1),
  ('P001', julianday('2024-12-31') - 2415018.5, 1234.5678, 'REP', 'INV-3', 'Fix-it Ltd',
   'Year end', null),
  ('P001', julianday('2025-01-01') - 2415018.5, 20, 'REP', 'R3', 'Late Ltd', 'Too late', -1),
  ('P002', julianday('2024-05-05') - 2415018.5, 7, 'REP', 'R4', 'Other', 'Other property', -1);
)sql";

void Execute(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* handle = nullptr;
  int result = sqlite3_open(file.c_str(), &handle);
  char* message = nullptr;
  if (result == SQLITE_OK) result = sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message);
  if (result != SQLITE_OK) {
    // The message is null when the open itself failed, so the text then comes from the handle.
    ADD_FAILURE() << "SQLite: " << (message != nullptr ? message : sqlite3_errmsg(handle));
  }
  sqlite3_free(message);
  sqlite3_close(handle);
}

// The schema goes first in the one script, since the inserts need its tables.
void CreatePropertyDatabase(const std::filesystem::path& file, const std::string& rows) {
  Execute(file, qm::test::PropertyDb::Schema() + rows);
}

}  // namespace qm::dbengine::testing
