// A result streams: SQLite computes a row when the result set moves onto it
// (or a few blocks of rows ahead, on a thread of its own), so a result of
// any size costs a few rows, and the expense statement walks its index in
// date order instead of sorting.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dbengine/sqlite_database.h"
#include "dbengine/sqlite_engine.h"
#include "property_database.h"

namespace qm::dbengine {
namespace {

using testing::CreatePropertyDatabase;
using testing::PathText;
using testing::TempFolder;

// Stands in for CLng(x) (which the translation calls jet_clng): x, counting
// how often SQLite computed it, on whichever thread steps the statement.
void Counted(sqlite3_context* context, int, sqlite3_value** arguments) {
  ++*static_cast<std::atomic<int64_t>*>(sqlite3_user_data(context));
  sqlite3_result_value(context, arguments[0]);
}

std::shared_ptr<SqliteDatabase> OpenSample(const std::filesystem::path& file) {
  return std::dynamic_pointer_cast<SqliteDatabase>(
      CreateSqliteEngine()->OpenDatabase(PathText(file), false, false));
}

TEST(Streaming, RowsAreComputedOneMoveAtATime) {
  TempFolder folder;
  auto file = folder.Path("property.mdb");
  CreatePropertyDatabase(file);
  auto database = OpenSample(file);
  ASSERT_NE(database, nullptr);
  std::atomic<int64_t> computed = 0;
  ASSERT_EQ(sqlite3_exec(database->Handle(),
                         "create table n as with recursive n(i) as (select 1 union all "
                         "select i + 1 from n where i < 200000) select i from n",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_create_function(database->Handle(), "jet_clng", 1, SQLITE_UTF8, &computed,
                                    Counted, nullptr, nullptr),
            SQLITE_OK);
  constexpr int64_t kRows = 200000;
  // Read ahead, the rows computed but not yet reached are a few blocks'.
  constexpr int64_t kMostAhead = 2000;
  auto rows = database->OpenRecordset(u"select CLng(i) as i from n", 8, 4);
  EXPECT_EQ(computed, 1);
  for (int i = 0; i < 10; ++i) rows->MoveNext();
  // Time for a reading thread to fill all it may.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GE(computed, 11);
  EXPECT_LE(computed, 11 + kMostAhead);
  EXPECT_EQ(rows->Fields(u"i")->Value().IntegerValue(), 11);
  int64_t last = 0;
  for (; !rows->Eof(); rows->MoveNext()) last = rows->Fields(u"i")->Value().IntegerValue();
  EXPECT_EQ(last, kRows);
  EXPECT_EQ(computed, kRows);
}

TEST(Streaming, ExpenseStatementReadsTheIndexInDateOrder) {
  TempFolder folder;
  auto file = folder.Path("property.mdb");
  // 20,000 expenses of P001 over 2024, inserted in reverse date order, and
  // as many of another property.
  CreatePropertyDatabase(file, R"sql(
    insert into glcodes values ('REP', 'Repairs', 2);
    with recursive n(i) as (select 0 union all select i + 1 from n where i < 19999)
    insert into expenses ("property code", date, amount, "expense group", taxable_yn)
      select case when i % 2 = 0 then 'P001' else 'P002' end,
             45292 + (39999 - i) * 0.009, i, 'REP', -1 from n;
    with recursive n(i) as (select 0 union all select i + 1 from n where i < 19999)
    insert into expenses ("property code", date, amount, "expense group", taxable_yn)
      select 'P001', 45292 + i * 0.009 + 0.0045, i, 'REP', 0 from n;
  )sql");
  auto database = OpenSample(file);
  auto rows = database->OpenRecordset(
      u"select expenses.taxable_yn, expenses.amount, expenses.[date] from expenses left outer "
      u"join glcodes on expenses.[expense group] = glcodes.gl_code where "
      u"expenses.[property code] = 'P001' and glcodes.type = 2 and expenses.[date] >= "
      u"#01/01/2024# and expenses.[date] <= #12/31/2024# order by expenses.[date]",
      8, 4);
  sqlite3_stmt* statement = sqlite3_next_stmt(database->Handle(), nullptr);
  ASSERT_NE(statement, nullptr);
  int count = 0;
  double previous = 0;
  for (; !rows->Eof(); rows->MoveNext(), ++count) {
    double date = rows->Fields(u"date")->Value().FloatValue();
    EXPECT_GE(date, previous);
    previous = date;
  }
  EXPECT_EQ(count, 30000);
  EXPECT_EQ(sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_SORT, 0), 0);
  EXPECT_EQ(sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0), 0);
}

}  // namespace
}  // namespace qm::dbengine
