// A Jet table copied into a caller's SQLite database: the file's own tables
// only, the columns declared as the engine types them, the indexes the host
// names, and a table whole or not at all.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "dbengine/jet_file.h"
#include "dbengine/jet_sql.h"
#include "dbengine/sqlite_table_writer.h"
#include "doubles/test_platform.h"
#include "jet_fixtures.h"
#include "report/sql_text.h"

namespace qm::dbengine {
namespace {

using testing::JetFixture;
using testing::PathText;

struct SqliteCloser {
  void operator()(sqlite3* handle) const { sqlite3_close(handle); }
};
using Memory = std::unique_ptr<sqlite3, SqliteCloser>;

Memory OpenMemory() {
  sqlite3* handle = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &handle), SQLITE_OK);
  return Memory(handle);
}

// The first column of every row of `sql`, as text.
std::vector<std::string> Column(sqlite3* handle, const std::string& sql, int column = 0) {
  std::vector<std::string> values;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
      << sqlite3_errmsg(handle);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    values.emplace_back(text ? text : "NULL");
  }
  sqlite3_finalize(statement);
  return values;
}

TEST(JetTableCopy, ListsTheFilesOwnTablesAndCopiesOneWithItsTypes) {
  auto file = JetFixture("jet3-types.mdb");
  auto jet = JetFile::Open(file.string(), PathText(file), FileFormat::Jet3);
  EXPECT_EQ(jet->TableNames(), (std::vector<std::string>{"Table1", "Table2", "Table3", "Table4"}));
  EXPECT_EQ(FindTableName(jet->TableNames(), "TABLE4"), "Table4");
  EXPECT_EQ(FindTableName(jet->TableNames(), "MSysObjects"), std::nullopt);

  Memory target = OpenMemory();
  for (const char* table : {"Table1", "Table4"}) {
    SqliteTableWriter writer(target.get());
    jet->ReadTable(table, writer);
  }
  EXPECT_EQ(Column(target.get(), "select type from pragma_table_info('Table1')"),
            (std::vector<std::string>{"TEXT", "TEXT", "INTEGER", "INTEGER", "INTEGER", "DOUBLE",
                                      "DATETIME", "CURRENCY", "YESNO"}));
  EXPECT_EQ(Column(target.get(), "select type from pragma_table_info('Table4')"),
            (std::vector<std::string>{"TEXT", "TEXT"}));
  EXPECT_EQ(Column(target.get(), "select count(*) from Table1 where A = 'ABCDEFG' and B > 'H'"),
            (std::vector<std::string>{"1"}));
  EXPECT_EQ(Column(target.get(), "select G || '|' || H || '|' || I from Table1 order by G"),
            (std::vector<std::string>{"27293|3.5|-1", "29932|0|0"}));
}

TEST(JetTableCopy, TheTablesGetTheIndexesTheHostNames) {
  // Named as the statements write them: letter case aside.
  const std::vector<data::TableIndex> indexes = {
      {"property", {"code"}},
      {"owner", {"code"}},
      {"glcodes", {"gl_code"}},
      {"expenses", {"property code", "date"}},
      {"expenses", {"property code", "date"}},  // twice is once
  };
  Memory target = OpenMemory();
  struct Case {
    TableShape shape;
    const char* index;
  };
  const Case cases[] = {
      {{"Expenses", {{"Property Code", "TEXT COLLATE NOCASE"}, {"Date", "DATETIME"}}},
       "Expenses_Property Code_Date"},
      {{"property", {{"code", "TEXT COLLATE NOCASE"}, {"address1", "TEXT"}}}, "property_code"},
      {{"OWNER", {{"Code", "TEXT COLLATE NOCASE"}}}, "OWNER_Code"},
      {{"glcodes", {{"gl_code", "TEXT COLLATE NOCASE"}, {"type", "INTEGER"}}}, "glcodes_gl_code"},
  };
  for (const Case& c : cases) {
    SqliteTableWriter writer(target.get(), indexes);
    writer.Begin(c.shape);
    writer.End();
  }
  // A table that only shares a name, without the columns, gets none; nor
  // does any table when the host names none.
  Memory other = OpenMemory();
  {
    SqliteTableWriter writer(other.get(), indexes);
    writer.Begin({"expenses", {{"amount", "CURRENCY"}}});
    writer.End();
  }
  SqliteTableWriter writer(other.get());
  writer.Begin(cases[1].shape);
  writer.End();

  std::vector<std::string> expected;
  for (const Case& c : cases) expected.push_back(c.index);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(
      Column(target.get(), "select name from sqlite_master where type = 'index' order by name"),
      expected);
  EXPECT_TRUE(Column(other.get(), "select name from sqlite_master where type = 'index'").empty());
  // Letter case aside, as the columns compare.
  EXPECT_EQ(Column(target.get(), "select coll from pragma_index_xinfo('property_code') where key"),
            (std::vector<std::string>{"NOCASE"}));
}

// The lookups the start-up names for the report are the ones its two
// statements make: on copies indexed with them, neither statement reads a
// table whole nor sorts, so a property's expenses cost the same however
// many the file holds.
TEST(JetTableCopy, TheReportsStatementsUseTheLookupsNamedForThem) {
  qm::test::TestPlatform platform;  // the dates' literals are written in its locale
  Memory target = OpenMemory();
  const TableShape tables[] = {
      {"property",
       {{"code", "TEXT COLLATE NOCASE"},
        {"ownercode", "TEXT COLLATE NOCASE"},
        {"address1", "TEXT COLLATE NOCASE"}}},
      {"owner", {{"code", "TEXT COLLATE NOCASE"}, {"email", "TEXT COLLATE NOCASE"}}},
      {"glcodes", {{"gl_code", "TEXT COLLATE NOCASE"}, {"type", "INTEGER"}}},
      {"expenses",
       {{"taxable_yn", "YESNO"},
        {"payee", "TEXT COLLATE NOCASE"},
        {"your reference", "TEXT COLLATE NOCASE"},
        {"property code", "TEXT COLLATE NOCASE"},
        {"amount", "CURRENCY"},
        {"description", "TEXT COLLATE NOCASE"},
        {"date", "DATETIME"},
        {"expense group", "TEXT COLLATE NOCASE"}}},
  };
  for (const TableShape& shape : tables) {
    SqliteTableWriter writer(target.get(), report::ReportLookups());
    writer.Begin(shape);
    writer.End();
  }
  const Text statements[] = {
      report::PropertyStatement(u"('P001','P002')"),
      report::ExpenseStatement(u"P001", 45292, 45657),
  };
  for (const Text& statement : statements) {
    const std::string sql = ToUtf8(TranslateJetSql(statement));
    SCOPED_TRACE(sql);
    const std::vector<std::string> plan = Column(target.get(), "explain query plan " + sql, 3);
    ASSERT_FALSE(plan.empty());
    for (const std::string& step : plan) {
      EXPECT_EQ(step.rfind("SCAN", 0), std::string::npos) << step;
      EXPECT_EQ(step.find("TEMP B-TREE"), std::string::npos) << step;
      EXPECT_EQ(step.find("AUTOMATIC"), std::string::npos) << step;
    }
  }
}

TEST(JetTableCopy, ATableIsStoredWholeOrNotAtAll) {
  Memory target = OpenMemory();
  {
    SqliteTableWriter writer(target.get());
    writer.Begin({"half", {{"a", "INTEGER"}}});
    Cell cell;
    cell.kind = Cell::Kind::Integer;
    writer.Row({cell});
    // No End: the rows stopped coming.
  }
  EXPECT_TRUE(Column(target.get(), "select name from sqlite_master").empty());
}

}  // namespace
}  // namespace qm::dbengine
