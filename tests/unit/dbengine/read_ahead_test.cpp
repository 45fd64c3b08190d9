// A result read ahead on a thread of its own gives what the same result
// stepped on the caller's thread gives: its rows, values and their types,
// names, binary previews, and each failure at the move that reaches it. A
// result left before its end stops its thread, and other statements run on
// the connection meanwhile.
#include "dbengine/read_ahead.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "dbengine/sqlite_database.h"
#include "dbengine/sqlite_engine.h"
#include "dbengine/sqlite_recordset.h"
#include "posix/processors.h"
#include "property_database.h"

namespace qm::dbengine {
namespace {

using testing::Execute;
using testing::PathText;
using testing::TempFolder;

// Values of every storage class and declared type, over more rows than a
// block holds, with long texts that end blocks by their bytes and texts
// that are not well-formed UTF-8 (turned as they are copied). STRING
// columns have numeric affinity and text kind: their numbers are read as
// SQLite's text of them.
constexpr char kRows[] = R"sql(
  create table v (n INTEGER, t TEXT, r REAL, d DATETIME, c CURRENCY, y YESNO, s STRING, b BLOB,
                  e);
  with recursive k(i) as (select 1 union all select i + 1 from k where i < 2500)
  insert into v select
    i,
    case when i % 7 = 0 then null when i % 500 = 3 then printf('%.*c', 300000, 'x')
         when i % 11 = 0 then cast(x'5aff6f' as text) else 'Zoë ' || i end,
    i / 8.0, 45292 + i / 4.0, i * 1.25, -(i % 2),
    case i % 3 when 0 then i when 1 then i + 0.5 else 'x' || i end,
    case when i % 5 = 0 then randomblob(i % 40) else null end,
    case i % 4 when 0 then i when 1 then i * 0.5 when 2 then 'e' || i else x'0a0b' end
  from k;
  create table big (n INTEGER, picture BLOB);
)sql";

// The result as the report sees it: names, then per row each value's type
// and text, the text read apart, and a binary value's preview.
std::vector<std::string> Written(data::Recordset& rows) {
  std::vector<std::string> out;
  std::string names;
  for (int32_t i = 0; i < rows.FieldCount(); ++i) names += ToUtf8(rows.FieldAt(i)->Name()) + "|";
  out.push_back(names);
  Text text;
  for (; !rows.Eof(); rows.MoveNext()) {
    std::string row;
    for (int32_t i = 0; i < rows.FieldCount(); ++i) {
      auto field = rows.FieldAt(i);
      const Variant value = field->Value();
      row += std::to_string(static_cast<int>(value.Type())) + ":";
      if (value.Type() == VarType::Array) {
        for (const Variant& byte : value.ArrayValue().elements)
          row += std::to_string(byte.IntegerValue()) + " ";
        const auto preview = dynamic_cast<BinaryField&>(*field).Binary(3);
        row += "/" + std::to_string(preview->size) + ":" + std::to_string(preview->head.size());
      } else {
        field->TextInto(text, EnglishUsLocale());
        row += ToUtf8(ToText(value, EnglishUsLocale())) + "=" + ToUtf8(text);
      }
      row += "|";
    }
    out.push_back(row);
  }
  return out;
}

// What a walk to the end met: the rows, and the failure that ended it.
struct Walk {
  int64_t rows = 0;
  int32_t number = 0;
  std::string description;
  bool eofAfter = false;
};

Walk WalkToTheEnd(data::Recordset& rows) {
  Walk walk;
  try {
    for (; !rows.Eof(); rows.MoveNext()) ++walk.rows;
  } catch (const RunTimeError& error) {
    walk.number = error.Number();
    walk.description = ToUtf8(error.Description());
  }
  walk.eofAfter = rows.Eof();
  return walk;
}

class ReadAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ReaderThreads::For(posix::UsableProcessors()) == 0)
      GTEST_SKIP() << "no processor to spare: no result is read ahead";
    Execute(file_, kRows);
    ahead_ = Open(true);
    onCaller_ = Open(false);
  }

  // `readAhead` false opens the file as a process on one processor does.
  std::shared_ptr<SqliteDatabase> Open(bool readAhead) {
    cpu_set_t all, one;
    sched_getaffinity(0, sizeof all, &all);
    if (!readAhead) {
      CPU_ZERO(&one);
      for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
          CPU_SET(cpu, &one);
          break;
        }
      }
      sched_setaffinity(0, sizeof one, &one);
    }
    auto database = std::dynamic_pointer_cast<SqliteDatabase>(
        CreateSqliteEngine()->OpenDatabase(PathText(file_), false, false));
    sched_setaffinity(0, sizeof all, &all);
    return database;
  }

  void ExpectSameOnBoth(const Text& sql) {
    auto ahead = ahead_->OpenRecordset(sql, data::kOpenForwardOnly, data::kReadOnly);
    auto onCaller = onCaller_->OpenRecordset(sql, data::kOpenForwardOnly, data::kReadOnly);
    EXPECT_EQ(Written(*ahead), Written(*onCaller)) << ToUtf8(sql);
  }

  void ExpectSameWalk(const Text& sql) {
    auto ahead = ahead_->OpenRecordset(sql, data::kOpenForwardOnly, data::kReadOnly);
    auto onCaller = onCaller_->OpenRecordset(sql, data::kOpenForwardOnly, data::kReadOnly);
    const Walk a = WalkToTheEnd(*ahead), b = WalkToTheEnd(*onCaller);
    EXPECT_EQ(a.rows, b.rows) << ToUtf8(sql);
    EXPECT_EQ(a.number, b.number) << ToUtf8(sql);
    EXPECT_EQ(a.description, b.description) << ToUtf8(sql);
    EXPECT_TRUE(a.eofAfter);
    EXPECT_TRUE(b.eofAfter);
  }

  TempFolder folder_;
  std::filesystem::path file_ = folder_.Path("values.db");
  std::shared_ptr<SqliteDatabase> ahead_;
  std::shared_ptr<SqliteDatabase> onCaller_;
};

TEST_F(ReadAhead, GivesTheValuesSteppingOnTheCallerGives) {
  const char16_t* statements[] = {
      u"select * from v order by n",
      // Expressions are typed by what they hold; a date Jet's functions
      // give is marked as one.
      u"select n, IIf(n > 3, d, Null) as maybe, t & '!' as joined, Len(t) from v",
      u"select Sum(c), Count(*) from v",
      // TOP n ends after the rows tied with the n-th.
      u"select TOP 1000 n, y from v order by y, n",
      u"select TOP 3 y from v order by y",
      // No rows, one, two: their column names all the same.
      u"select n, t from v where n < 0",
      u"select n, t from v where n = 1",
      u"select n, t from v where n <= 2",
  };
  for (const char16_t* sql : statements) ExpectSameOnBoth(sql);
}

TEST_F(ReadAhead, NamesAreFoundWithoutLetterCaseAndMovingOnAtTheEndFails) {
  auto rows = ahead_->OpenRecordset(u"select n, t from v where n <= 40 order by n", 8, 4);
  for (int i = 0; i < 30; ++i) rows->MoveNext();
  EXPECT_EQ(rows->Fields(u"N")->Value().IntegerValue(), 31);
  EXPECT_EQ(rows->Fields(u"T")->Value().StringValue(), u"Zoë 31");
  try {
    rows->Fields(u"missing");
    ADD_FAILURE() << "an unknown column found";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), 3265);
  }
  auto field = rows->Fields(u"n");
  while (!rows->Eof()) rows->MoveNext();
  for (auto call :
       {+[](data::Recordset& r) { r.MoveNext(); }, +[](data::Recordset& r) { r.Fields(u"n"); }}) {
    try {
      call(*rows);
      ADD_FAILURE() << "a call past the end succeeded";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), 3021);
    }
  }
  EXPECT_THROW(field->Value(), RunTimeError);
}

// A failure deep in the result, where the thread meets it first, surfaces
// at the move that reaches it, in the words of the statement stepped on the
// caller; the rows before it are all given.
TEST_F(ReadAhead, AFailureSurfacesAtTheMoveThatReachesIt) {
  Execute(file_, R"sql(
    with recursive k(i) as (select 1 union all select i + 1 from k where i < 1500)
    insert into big select i, case when i = 1200 then zeroblob(17000000) else x'01' end from k;
  )sql");
  const char16_t* statements[] = {
      // One of Jet's functions fails at row 900: CLng past its range.
      u"select n, CLng(IIf(n = 900, 1e12, n)) as x from v",
      // A value past the limit, named with its column and row.
      u"select n, picture from big",
      u"select picture from big where n > 100",
  };
  for (const char16_t* sql : statements) ExpectSameWalk(sql);
  auto rows = ahead_->OpenRecordset(u"select n, picture from big", 8, 4);
  const Walk walk = WalkToTheEnd(*rows);
  EXPECT_EQ(walk.rows, 1199);
  EXPECT_EQ(walk.number, 3035);
  EXPECT_NE(walk.description.find("'picture' in row 1200"), std::string::npos) << walk.description;
}

// The report reads one property's expenses while the properties' result
// is open, and a copied table changes the schema meanwhile.
TEST_F(ReadAhead, OtherStatementsRunWhileOneIsReadAhead) {
  std::vector<std::string> ahead, onCaller;
  for (auto* database : {ahead_.get(), onCaller_.get()}) {
    const bool first = database == ahead_.get();
    auto& out = first ? ahead : onCaller;
    auto outer =
        database->OpenRecordset(u"select n from v where Int(n / 100) * 100 = n order by n", 8, 4);
    for (int k = 0; !outer->Eof(); outer->MoveNext(), ++k) {
      const Text n = ToText(outer->Fields(u"n")->Value(), EnglishUsLocale());
      auto inner = database->OpenRecordset(
          u"select n, t, c from v where n > " + n + u" and n <= " + n + u" + 50 order by n", 8, 4);
      if (k == 5) {
        const std::string copy = first ? "create table copied as select * from v"
                                       : "create table copied2 as select * from v";
        ASSERT_EQ(sqlite3_exec(database->Handle(), copy.c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK);
      }
      for (const std::string& row : Written(*inner)) out.push_back(row);
    }
  }
  EXPECT_EQ(ahead.size(), 24u * 51u + 1u);  // 2500 has none after it
  EXPECT_EQ(ahead, onCaller);
}

// Stands in for CLng(x): x, counting the rows SQLite computed.
void Counted(sqlite3_context* context, int, sqlite3_value** arguments) {
  ++*static_cast<std::atomic<int64_t>*>(sqlite3_user_data(context));
  sqlite3_result_value(context, arguments[0]);
}

// Rows of long texts are handed over one at a time, and only one waits:
// memory holds a few of them, however many the result has.
TEST_F(ReadAhead, LongTextsDoNotPileUp) {
  Execute(file_, R"sql(
    create table notes (n INTEGER, note TEXT);
    with recursive k(i) as (select 1 union all select i + 1 from k where i < 20)
    insert into notes select i, printf('%.*c', 1500000, 'a') from k;
  )sql");
  std::atomic<int64_t> computed = 0;
  ASSERT_EQ(sqlite3_create_function(ahead_->Handle(), "jet_clng", 1, SQLITE_UTF8, &computed,
                                    Counted, nullptr, nullptr),
            SQLITE_OK);
  auto rows = ahead_->OpenRecordset(u"select CLng(n) as n, note from notes", 8, 4);
  int64_t reached = 1;
  for (; reached < 6; ++reached) rows->MoveNext();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The row reached, the one waiting, the one stepped and waiting to be.
  EXPECT_LE(computed, reached + 2);
  EXPECT_EQ(rows->Fields(u"n")->Value().IntegerValue(), reached);
  EXPECT_EQ(rows->Fields(u"note")->Value().StringValue().size(), 1500000u);
  int64_t count = reached;
  for (rows->MoveNext(); !rows->Eof(); rows->MoveNext()) ++count;
  EXPECT_EQ(count, 20);
  // Left while its thread waits to hand a row over, a result stops it.
  auto left = ahead_->OpenRecordset(u"select n, note from notes", 8, 4);
  left->MoveNext();
  left->MoveNext();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  left.reset();
}

// A kept statement goes back to its form when its result is closed before
// its end, and serves the next statement of that form.
TEST_F(ReadAhead, AResultLeftEarlyStopsItsThreadAndGivesItsStatementBack) {
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < 40; ++round) {
    auto rows = ahead_->OpenRecordset(
        u"select n, t from v where s <> 'zz" + DecimalText(round) + u"' order by n", 8, 4);
    for (int i = 0; i < round * 3; ++i) rows->MoveNext();
    EXPECT_EQ(rows->Fields(u"n")->Value().IntegerValue(), round * 3 + 1);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // One statement serves them all: none is left open on the connection
  // but the form's.
  int open = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(ahead_->Handle(), nullptr); s != nullptr;
       s = sqlite3_next_stmt(ahead_->Handle(), s))
    ++open;
  EXPECT_LE(open, 2);
  ExpectSameOnBoth(u"select n, t from v where t <> 'x' order by n");
}

// The reading thread fails outside a step (no memory to hand a block
// over): the reader still gets every block handed over before, then the
// failure, not an end that would pass for the result's.
TEST(ReadAheadBlocks, AFailureOfTheReadingThreadIsMetAfterTheBlocksBeforeIt) {
  SpareBlocks spares(4);
  ::qm::dbengine::ReadAhead ahead(spares);
  std::thread reading([&] {
    RowBlock block;
    block.Clear(1);
    ahead.Hand(std::move(block));
    ahead.Fail(std::make_exception_ptr(std::bad_alloc()));
    ahead.Release();
  });
  RowBlock block;
  ahead.Next(block);
  EXPECT_FALSE(block.last);
  EXPECT_FALSE(block.error);
  ahead.Next(block);
  EXPECT_TRUE(block.last);
  ASSERT_TRUE(block.error);
  EXPECT_THROW(std::rethrow_exception(block.error), std::bad_alloc);
  ahead.Stop();
  reading.join();
  ahead.GiveBack(block);
}

}  // namespace
}  // namespace qm::dbengine
