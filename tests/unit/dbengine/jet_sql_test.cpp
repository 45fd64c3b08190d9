// Jet's dialect as SQLite reads it: what changes, what must pass untouched,
// and what is refused as Jet refuses it.
#include "dbengine/jet_sql.h"

#include <gtest/gtest.h>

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
    {u"select 1; delete from expenses", 3142},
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

}  // namespace
}  // namespace qm::dbengine
