// Statements opened again with only their quoted values changed share one
// compiled statement: each must still give what it gives opened on its own
// (its rows, column names, types and failures), whatever was opened before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "dbengine/sqlite_engine.h"
#include "property_database.h"

namespace qm::dbengine {
namespace {

using testing::Execute;
using testing::PathText;
using testing::TempFolder;

// A result written out whole: its column names, then per row each value's
// type and text.
std::vector<std::string> Written(data::Recordset& rows) {
  std::vector<std::string> out;
  std::string names;
  for (int32_t i = 0; i < rows.FieldCount(); ++i) names += ToUtf8(rows.FieldAt(i)->Name()) + "|";
  out.push_back(names);
  for (; !rows.Eof(); rows.MoveNext()) {
    std::string row;
    for (int32_t i = 0; i < rows.FieldCount(); ++i) {
      const Variant value = rows.FieldAt(i)->Value();
      row += std::to_string(static_cast<int>(value.Type())) + ":" +
             ToUtf8(ToText(value, EnglishUsLocale())) + "|";
    }
    out.push_back(row);
  }
  return out;
}

class RepeatedStatements : public ::testing::Test {
 protected:
  void SetUp() override {
    Execute(file_, R"sql(
      create table t (code TEXT COLLATE NOCASE, n INTEGER, v CURRENCY);
      insert into t values ('A', 1, 1.5), ('A', 2, 2.25), ('B', 1, 3), ('O''Neill', 1, 4),
                           ('Zoë', 1, 5), ('', 1, 6), ('a"b', 1, 7);
      create table g (code TEXT, kind TEXT, name TEXT);
      insert into g values ('A', 'x', 'Ax'), ('A', 'y', 'Ay'), ('B', 'x', 'Bx');
    )sql");
    database_ = Open();
  }

  std::shared_ptr<data::Database> Open() {
    return CreateSqliteEngine()->OpenDatabase(PathText(file_), false, true);
  }

  // The statement on the database that has opened others before it, and on
  // one that has opened nothing.
  void ExpectAsOnItsOwn(const Text& sql) {
    auto rows = database_->OpenRecordset(sql, data::kOpenForwardOnly, data::kReadOnly);
    auto alone = Open()->OpenRecordset(sql, data::kOpenForwardOnly, data::kReadOnly);
    EXPECT_EQ(Written(*rows), Written(*alone)) << ToUtf8(sql);
  }

  TempFolder folder_;
  std::filesystem::path file_ = folder_.Path("repeat.db");
  std::shared_ptr<data::Database> database_;
};

TEST_F(RepeatedStatements, EachGivesWhatItGivesOnItsOwn) {
  const char16_t* statements[] = {
      // One form, its value in every way of quoting.
      u"select code, n, v from t where code = 'A' order by n",
      u"select code, n, v from t where code = 'B' order by n",
      u"select code, n, v from t where code = 'O''Neill' order by n",
      u"select code, n, v from t where code = \"Zoë\" order by n",
      u"select code, n, v from t where code = '' order by n",
      u"select code, n, v from t where code = 'a\"b' order by n",
      u"select code, n, v from t where code = 'nobody' order by n",
      // Another text elsewhere is another statement.
      u"select code, n, v from t where code = 'A' and n > 1 order by n",
      u"select code, n, v from t where code = 'A' order by n desc",
      // Values that name a column, stand in a list or sort stay as written.
      u"select code, 'one' from t where code = 'A'",
      u"select code, 'two' from t where code = 'B'",
      u"select code from t where code in ('A', 'B') order by code",
      u"select code from t where code in ('B', 'Zoë') order by code",
      u"select code, n from t where code = 'A' order by 'n', n",
      // A quoted alias, which SQLite reads as a name: no parameter there.
      u"select e.code from t 'e' where e.code = 'A'",
      u"select e.code from t 'e' where e.code = 'B'",
      // Values of a join's condition and of the WHERE together.
      u"select t.code, g.name from t inner join g on g.code = t.code and g.kind = 'x' "
      u"where t.code = 'A' order by t.n",
      u"select t.code, g.name from t inner join g on g.code = t.code and g.kind = 'y' "
      u"where t.code = 'A' order by t.n",
      u"select t.code, g.name from t inner join g on g.code = t.code and g.kind = 'x' "
      u"where t.code = 'B' order by t.n",
      // Inside parentheses, in a subquery.
      u"select code from t where code in (select code from g where kind = 'x') order by code",
      u"select code from t where code in (select code from g where kind = 'y') order by code",
  };
  for (const char16_t* sql : statements) ExpectAsOnItsOwn(sql);
}

TEST_F(RepeatedStatements, TwoOpenAtOnceReadTheirOwnRows) {
  auto a = database_->OpenRecordset(u"select n from t where code = 'A' order by n", 8, 4);
  auto b = database_->OpenRecordset(u"select n from t where code = 'B' order by n", 8, 4);
  auto c = database_->OpenRecordset(u"select n from t where code = 'A' order by n", 8, 4);
  EXPECT_EQ(a->Fields(u"n")->Value().IntegerValue(), 1);
  EXPECT_EQ(b->Fields(u"n")->Value().IntegerValue(), 1);
  a->MoveNext();
  b->MoveNext();
  EXPECT_EQ(a->Fields(u"n")->Value().IntegerValue(), 2);
  EXPECT_TRUE(b->Eof());
  EXPECT_EQ(c->Fields(u"n")->Value().IntegerValue(), 1);
  a.reset();
  b.reset();
  c->MoveNext();
  EXPECT_EQ(c->Fields(u"n")->Value().IntegerValue(), 2);
}

// A table made anew between two statements (as a Jet file's tables are
// copied on first use) changes what its columns hold.
TEST_F(RepeatedStatements, ASchemaChangedMeanwhileIsReadAfresh) {
  ExpectAsOnItsOwn(u"select code, v from t where code = 'A'");
  Execute(file_, R"sql(
    drop table t;
    create table t (code TEXT, n INTEGER, v YESNO, w TEXT);
    insert into t values ('B', 1, -1, 'three');
  )sql");
  ExpectAsOnItsOwn(u"select code, v from t where code = 'B'");
  ExpectAsOnItsOwn(u"select * from t where code = 'B'");
}

// A value past the limit fails on the move to its row, naming its column,
// in the same words as the statement opened on its own.
TEST_F(RepeatedStatements, AValueTooLargeIsNamedAsOnItsOwn) {
  Execute(file_, R"sql(
    create table big (code TEXT, n INTEGER, picture BLOB);
    create index big_rows on big (code, n);
    insert into big values ('A', 1, x'00'), ('H', 1, x'00'), ('H', 2, zeroblob(17000000));
  )sql");
  auto description = [](data::Database& database, const Text& sql) {
    auto rows = database.OpenRecordset(sql, 8, 4);
    try {
      while (!rows->Eof()) rows->MoveNext();
    } catch (const RunTimeError& error) {
      return error.Description();
    }
    return Text(u"no failure");
  };
  database_->OpenRecordset(u"select n, picture from big where code = 'A' order by n", 8, 4);
  const Text sql = u"select n, picture from big where code = 'H' order by n";
  const Text kept = description(*database_, sql);
  EXPECT_EQ(ToUtf8(kept), ToUtf8(description(*Open(), sql)));
  EXPECT_NE(kept.find(u"'picture' in row 2"), Text::npos) << ToUtf8(kept);
}

}  // namespace
}  // namespace qm::dbengine
