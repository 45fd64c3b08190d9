// Jet's dialect as SQLite reads it: what changes, what must pass untouched,
// and what is refused as Jet refuses it.
#include "dbengine/jet_sql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "core/error.h"
#include "data/dbengine.h"

namespace qm::dbengine {
namespace {

struct Translation {
  const char16_t* jet;
  const char16_t* sqlite;
};

const Translation kTranslations[] = {
    {u"select * from options", u"select * from options"},
    // Dates become OLE dates; 1 January 2024 is day 45292.
    {u"x >= #01/01/2024# and x <= #12/31/2024#", u"x >= 45292.0 and x <= 45657.0"},
    {u"x = #12-28-2008#", u"x = 39810.0"},
    {u"x = #12.28.2008#", u"x = 39810.0"},
    {u"x = #1/2/2024#", u"x = 45293.0"},
    {u"x = #2024-03-01#", u"x = 45352.0"},
    {u"x = #01/01/2024 18:00:00#", u"x = 45292.75"},
    {u"x = # 1/2/2024 6:00 #", u"x = 45293.25"},
    // Before 30 December 1899 the date is negative; the minus signs stay apart.
    {u"x-#12/29/1899 06:00:00#", u"x- -1.25"},
    {u"x=#01/01/2024#or y", u"x=45292.0 or y"},
    // Names in brackets become quoted names.
    {u"expenses.[property code] = 'P001'", u"expenses.\"property code\" = 'P001'"},
    {u"order by expenses.[date]", u"order by expenses.\"date\""},
    {u"[odd\"name]", u"\"odd\"\"name\""},
    // Quoted text passes as it stands, whatever it holds.
    {u"payee = 'O''Neill [x] #1/1/2024# True in () -- ;'",
     u"payee = 'O''Neill [x] #1/1/2024# True in () -- ;'"},
    {u"payee = \"it's \"\"quoted\"\"\"", u"payee = 'it''s \"quoted\"'"},
    // Jet's True is -1, SQLite's would be 1.
    {u"taxable_yn = True or taxable_yn <> FALSE", u"taxable_yn = -1 or taxable_yn <> 0"},
    {u"x-true", u"x- -1"},
    {u"t.true = 1", u"t.true = 1"},
    {u"taxable_yn = -1", u"taxable_yn = -1"},
    // A subtraction of a negative number is no comment.
    {u"x--1", u"x- -1"},
    {u"select 1;", u"select 1"},
    {u"select 1 ; ;\r\n", u"select 1 "},
    {u"code in ('P001','p002')", u"code in ('P001','p002')"},
    {u"code not in(1) and index in (2)", u"code not in(1) and index in (2)"},
    {u"name = 'Zoë' and [Straße] = 1", u"name = 'Zoë' and \"Straße\" = 1"},
    // A backtick quotes a name, as in SQLite; written twice it stands for itself.
    {u"select `expense group` from expenses", u"select \"expense group\" from expenses"},
    {u"select `a``b`, `'`--'x'", u"select \"a`b\", \"'\"- -'x'"},
    {u"select [a]--[b]", u"select \"a\"- -\"b\""},
    // Two quoted values side by side stay two.
    {u"select 'a'\"b\"", u"select 'a' 'b'"},
    {u"select [a][b]", u"select \"a\" \"b\""},
    // & joins text: its operands run to the next comparison, keyword or comma,
    // and + binds more tightly.
    {u"select code & ' - ' & address1 from property",
     u"select jet_concat(code, ' - ', address1) from property"},
    {u"x = a & b + 1 and c", u"x = jet_concat(a, b + 1) and c"},
    {u"select a&b total from t", u"select jet_concat(a, b) total from t"},
    {u"select Left(a & b, 2)", u"select jet_left(jet_concat(a, b), 2)"},
    {u"select (a) & Mid(b, c) & 'x'", u"select jet_concat((a), jet_mid(b, c), 'x')"},
    {u"select -a & b * 2", u"select jet_concat(-a, b * 2)"},
    // Jet's functions are called by their registered names; Count and the
    // other shared ones stay.
    {u"select IIf(IsNull(x), 'none', x), count(*), Sum(y) from t",
     u"select jet_iif(jet_isnull(x), 'none', x), count(*), Sum(y) from t"},
    {u"select t.left(1), Date()", u"select t.left(1), jet_date()"},
    // TOP n leaves the statement; the result set counts the rows.
    {u"select top 3 OrderID from Orders order by OrderID",
     u"select   OrderID from Orders order by OrderID"},
    {u"select distinct top 1 a from t", u"select distinct   a from t"},
    // LIKE keeps its pattern: the like function on the connection reads Jet's
    // wildcards.
    {u"code like 'P00?' and a like \"*x*\"", u"code like 'P00?' and a like '*x*'"},
    {u"a is null or b is not null", u"a is null or b is not null"},
};

TEST(JetSql, TranslatesToSqlite) {
  for (const Translation& c : kTranslations) {
    EXPECT_EQ(TranslateJetSql(c.jet), Text(c.sqlite)) << ToUtf8(c.jet);
  }
}

struct Refusal {
  const char16_t* jet;
  int32_t number;
};

const Refusal kRefusals[] = {
    {u"select * from property where code in ()", 3075},
    {u"code IN ( \t )", 3075},
    {u"code not in()", 3075},
    {u"x = #13/01/2024#", 3075},
    {u"x = #02/30/2024#", 3075},
    {u"x = #1/1/24#", 3075},
    {u"x = #01/01-2024#", 3075},
    {u"x = #01/01/2024 25:00#", 3075},
    {u"x = #01/01/2024 10:5#", 3075},
    {u"x = #01/01/2024", 3075},
    {u"x = ##", 3075},
    {u"x = 'unclosed", 3075},
    {u"x = \"unclosed", 3075},
    {u"[unclosed", 3126},
    {u"`unclosed", 3126},
    // A quote inside a quoted name, then what would be a comment: the
    // statement ends in an unclosed text.
    {u"`'`--'", 3075},
    {u"`\"`--\"", 3075},
    {u"`\"`/*\"", 3075},
    {u"select `a` `b", 3126},
    {u"select 1; delete from expenses", 3142},
    {u"select Left(x) from t", 3075},
    {u"select Now(1)", 3075},
    {u"select group_concat(code) from property", 3085},
    {u"select zeroblob(10)", 3085},
    {u"select First(code) from property", 3085},
    {u"select a & not b from t", 3075},
    {u"select a & from t", 3075},
    {u"select & a from t", 3075},
};

TEST(JetSql, RefusesWhatJetRefuses) {
  for (const Refusal& c : kRefusals) {
    try {
      TranslateJetSql(c.jet);
      ADD_FAILURE() << "accepted: " << ToUtf8(c.jet);
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), c.number) << ToUtf8(c.jet);
      EXPECT_EQ(error.Source(), data::kJetSource);
      EXPECT_FALSE(error.Description().empty());
    }
  }
}

// Every construct the translation refuses is refused in its example, and
// the message names it.
TEST(JetSql, RefusesWhatSqliteWouldReadOtherwiseByName) {
  ASSERT_FALSE(RefusedJetConstructs().empty());
  for (const RefusedConstruct& c : RefusedJetConstructs()) {
    try {
      TranslateJetSql(c.example);
      ADD_FAILURE() << "accepted: " << ToUtf8(c.example);
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), 3075) << ToUtf8(c.example);
      EXPECT_NE(error.Description().find(Text(c.construct) + u" is not taken"), Text::npos)
          << ToUtf8(c.example) << ": " << ToUtf8(error.Description());
    }
  }
  // Names that only look like a refused word pass: a qualified column, a
  // quoted name, a text.
  for (const char16_t* sql :
       {u"select t.mod, t.limit from t", u"select [case], `glob` from t",
        u"select 'a || b -> c %' from t", u"select x from t where y is null"}) {
    EXPECT_NO_THROW(TranslateJetSql(sql)) << ToUtf8(sql);
  }
}

// What TOP and the select list tell the result set.
TEST(JetSql, StatementTellsTopAndResultShapes) {
  JetStatement top = TranslateJetStatement(u"select top 2 a, [b c] from t order by a desc, 2");
  ASSERT_TRUE(top.top.has_value());
  EXPECT_EQ(top.top->count, 2);
  EXPECT_EQ(top.top->orderBy, (std::vector<Text>{u"a", u"2"}));
  EXPECT_FALSE(TranslateJetStatement(u"select a from t").top.has_value());

  JetStatement shapes = TranslateJetStatement(
      u"select min(t.d) as first, Sum([amount]) total, DateSerial(2024, 1, 1), code "
      u"from t inner join u on t.x = u.x where t.y = 1 order by 1");
  ASSERT_EQ(shapes.shapes.size(), 4u);
  EXPECT_EQ(shapes.shapes[0].argument, u"t.d");
  EXPECT_FALSE(shapes.shapes[0].sumOf);
  EXPECT_EQ(shapes.shapes[1].argument, u"\"amount\"");
  EXPECT_TRUE(shapes.shapes[1].sumOf);
  EXPECT_EQ(shapes.shapes[2].kind, ColumnKind::Date);
  EXPECT_TRUE(shapes.shapes[3].argument.empty());
  EXPECT_EQ(shapes.from, u"from t inner join u on t.x = u.x ");
  EXPECT_TRUE(TranslateJetStatement(u"select *, min(d) from t").shapes.empty());

  // The columns passed to functions, once each, and marked where they are
  // named as dates.
  const Text jet = u"select Left(t.d, 1) & x & [d e], CStr(t.d), Mid('a', 1) from t";
  EXPECT_EQ(TranslateJetStatement(jet).columnArguments,
            (std::vector<Text>{u"x", u"\"d e\"", u"t.d"}));
  EXPECT_EQ(TranslateJetStatement(jet, {u"t.d", u"\"d e\""}).sql,
            u"select jet_concat(jet_left(jet_asdate(t.d), 1), x, jet_asdate(\"d e\")), "
            u"jet_cstr(jet_asdate(t.d)), jet_mid('a', 1) from t");
}

// Which quoted values a statement can take as parameters: those of its
// outer FROM and WHERE, outside parentheses, and none where TOP, UNION or a
// function of a column is about.
TEST(JetSql, StatementTellsTheValuesItCanBind) {
  struct Case {
    const char16_t* jet;
    const char16_t* sql;  // with the parameters; nullptr for none
    std::vector<size_t> offsets;
  };
  const Case cases[] = {
      {u"select a from t where b = 'x' and c = \"y\" order by 'z'",
       u"select a from t where b = ?1 and c = ?2 order by 'z'",
       {26, 38}},
      {u"select a from t inner join u on u.k = 'k''s' where t.b='x'and c = 1",
       u"select a from t inner join u on u.k = ?1 where t.b=?2 and c = 1",
       {38, 55}},
      {u"select a, 'x' from t where b = 1 group by a having a = 'y'", nullptr, {}},
      {u"select a from t where b in ('x', 'y')", nullptr, {}},
      {u"select a from t where b = (select c from u where d = 'x')", nullptr, {}},
      {u"select top 1 a from t where b = 'x'", nullptr, {}},
      {u"select a from t where b = 'x' union select a from u", nullptr, {}},
      {u"select Left(a, 1) from t where b = 'x'", nullptr, {}},
      {u"select 'x'", nullptr, {}},
  };
  for (const Case& c : cases) {
    const JetStatement statement = TranslateJetStatement(c.jet);
    if (!c.sql) {
      EXPECT_FALSE(statement.bindable.has_value()) << ToUtf8(c.jet);
      continue;
    }
    ASSERT_TRUE(statement.bindable.has_value()) << ToUtf8(c.jet);
    EXPECT_EQ(ToUtf8(statement.bindable->sql), ToUtf8(c.sql));
    EXPECT_EQ(statement.bindable->offsets, c.offsets) << ToUtf8(c.jet);
  }
}

// SQLite must read every quoted value where the translation put it: a quote
// or a comment opener inside one never reaches SQLite outside it.
TEST(JetSql, QuotesEndWhereSqliteEndsThem) {
  const char16_t* kTexts[] = {u"'--'",    u"\"/*\"",   u"'it''s -- not'",     u"`a'--`",
                              u"[x\"--]", u"`a``--b`", u"\"say \"\"--\"\"\"", u"[']"};
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  for (const char16_t* quoted : kTexts) {
    // As a value and as a name, followed by more text that must be read too.
    const std::string sql = ToUtf8(TranslateJetSql(u"select " + Text(quoted) + u" as v, 7 as w"));
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    const int prepared = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, &tail);
    if (prepared == SQLITE_OK) {
      EXPECT_EQ(sqlite3_column_count(statement), 2) << sql;
      EXPECT_STREQ(tail, "") << sql;
    } else {
      // A name SQLite cannot find is fine; what matters is that it read one.
      EXPECT_NE(std::string(sqlite3_errmsg(db)).find("no such column"), std::string::npos) << sql;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace qm::dbengine
