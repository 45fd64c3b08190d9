// Property databases for the report tests: a real SQLite file made from the
// documented schema, filled by the test.
#pragma once

#include <string>

// The folder a test database lives in is nearly always a temporary one.
#include "doubles/temp_folder.h"

struct sqlite3;

namespace qm::test {

class PropertyDb {
 public:
  // Creates `folder`/property.mdb from docs/schema.sql.
  explicit PropertyDb(const std::string& folder);
  ~PropertyDb();
  PropertyDb(const PropertyDb&) = delete;
  PropertyDb& operator=(const PropertyDb&) = delete;

  // The statements of docs/schema.sql, which make an empty property database.
  static std::string Schema();

  void Exec(const std::string& sql);
  // Shorthands; `date` is ISO "yyyy-mm-dd", `taxable` is "-1", "0" or "NULL".
  void Owner(const std::string& code, const std::string& email);
  void Property(const std::string& code, const std::string& address1, const std::string& ownerCode);
  void Group(const std::string& code, int type);
  void Expense(const std::string& property, const std::string& date, const std::string& amount,
               const std::string& group, const std::string& taxable = "-1",
               const std::string& description = "", const std::string& payee = "Payee",
               const std::string& reference = "Ref");
  void Options(const std::string& printName, const std::string& printAddress,
               const std::string& company, const std::string& a1, const std::string& a2,
               const std::string& a3);

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
};

}  // namespace qm::test
