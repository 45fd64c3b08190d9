/*
 * Builds a SQLite database from the schema in the source tree and fills it with insert statements
 * put together as text. The constructor opens the file and runs the schema; each row helper then
 * composes one insert. All of them go through Exec, which turns an SQL failure into a
 * std::runtime_error. They share one connection, held from the constructor to the destructor.
 */
#include "support/property_db.h"

#include <sqlite3.h>

#include <stdexcept>

#include "doubles/shell_tools.h"

namespace qm::test {

namespace {

// Makes an SQL text literal, doubling each quote inside: O'Neil becomes 'O''Neil'. The word NULL
// passes through bare and so means a null; an empty value becomes an empty text, not a null.
std::string Quote(const std::string& value) {
  if (value == "NULL") return value;
  std::string quoted = "'";
  for (char c : value) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

}  // namespace

std::string PropertyDb::Schema() {
  const std::string path = std::string(QM_SOURCE_DIR) + "/docs/schema.sql";
  std::string schema = ReadFile(path);
  // An empty result counts as a failure, since running it would succeed and leave a database
  // without tables.
  if (schema.empty()) throw std::runtime_error("cannot read " + path);
  return schema;
}

PropertyDb::PropertyDb(const std::string& folder) : path_(folder + "/property.mdb") {
  if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK)
    throw std::runtime_error("cannot create " + path_);
  Exec(Schema());
}

PropertyDb::~PropertyDb() { sqlite3_close(db_); }

// Takes several statements in one call, as the schema needs. SQLite stops at the first that fails,
// and those before it keep their effect unless a transaction is open.
void PropertyDb::Exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    // SQLite allocated the message, so it is copied before being freed and the copy goes into the
    // exception.
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw std::runtime_error(text + " in: " + sql);
  }
}

void PropertyDb::Owner(const std::string& code, const std::string& email) {
  Exec("insert into owner (code, email) values (" + Quote(code) + ", " + Quote(email) + ")");
}

void PropertyDb::Property(const std::string& code, const std::string& address1,
                          const std::string& ownerCode) {
  Exec("insert into property (code, address1, ownercode) values (" + Quote(code) + ", " +
       Quote(address1) + ", " + Quote(ownerCode) + ")");
}

void PropertyDb::Group(const std::string& code, int type) {
  Exec("insert into glcodes (gl_code, type) values (" + Quote(code) + ", " + std::to_string(type) +
       ")");
}

// The date is stored as a count of days from 1899-12-30: 2024-01-01 has Julian day 2460310.5, and
// less 2415018.5 that is 45292. Amount and taxable go into the SQL unquoted, so they must be
// numbers or NULL.
void PropertyDb::Expense(const std::string& property, const std::string& date,
                         const std::string& amount, const std::string& group,
                         const std::string& taxable, const std::string& description,
                         const std::string& payee, const std::string& reference) {
  Exec(
      "insert into expenses ([property code], date, amount, [expense group], taxable_yn, "
      "description, payee, [your reference]) values (" +
      Quote(property) + ", julianday(" + Quote(date) + ") - 2415018.5, " + amount + ", " +
      Quote(group) + ", " + taxable + ", " + Quote(description) + ", " + Quote(payee) + ", " +
      Quote(reference) + ")");
}

// The first two arguments are pasted in as SQL, so a text there must bring its own quotes; the
// other four are quoted here.
void PropertyDb::Options(const std::string& printName, const std::string& printAddress,
                         const std::string& company, const std::string& a1, const std::string& a2,
                         const std::string& a3) {
  Exec(
      "insert into options (PrintName, PrintAddress, CompanyName, Address1, Address2, "
      "Address3) values (" +
      printName + ", " + printAddress + ", " + Quote(company) + ", " + Quote(a1) + ", " +
      Quote(a2) + ", " + Quote(a3) + ")");
}

}  // namespace qm::test
