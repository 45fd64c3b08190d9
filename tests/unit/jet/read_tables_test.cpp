// The host's Jet files read through the same interface as our SQLite files:
// every Jet type comes back as the variant Jet gives, conditions in Jet's
// dialect select the same rows, and text compares without letter case.
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "jet_fixtures.h"

namespace qm::dbengine {
namespace {

using testing::JetFixture;
using testing::OpenJet;
using testing::SelectRows;

// Type and value exactly: a Currency compares its scaled integer, a Date its
// OLE date.
void ExpectSame(const Variant& actual, const Variant& expected, const std::string& where) {
  SCOPED_TRACE(where);
  ASSERT_EQ(actual.Type(), expected.Type());
  switch (expected.Type()) {
    case VarType::Null:
      break;
    case VarType::Boolean:
      EXPECT_EQ(actual.BoolValue(), expected.BoolValue());
      break;
    case VarType::Long:
      EXPECT_EQ(actual.IntegerValue(), expected.IntegerValue());
      break;
    case VarType::Double:
    case VarType::Date:
      EXPECT_EQ(actual.FloatValue(), expected.FloatValue());
      break;
    case VarType::Currency:
      EXPECT_EQ(actual.CurrencyValue().scaled, expected.CurrencyValue().scaled);
      break;
    case VarType::String:
      EXPECT_EQ(ToUtf8(actual.StringValue()), ToUtf8(expected.StringValue()));
      break;
    default:
      ADD_FAILURE() << "unexpected type";
  }
}

void ExpectRows(const std::vector<std::vector<Variant>>& actual,
                const std::vector<std::vector<Variant>>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t row = 0; row < expected.size(); ++row) {
    ASSERT_EQ(actual[row].size(), expected[row].size());
    for (size_t column = 0; column < expected[row].size(); ++column) {
      ExpectSame(actual[row][column], expected[row][column],
                 "row " + std::to_string(row) + " column " + std::to_string(column));
    }
  }
}

const std::vector<Text> kTable1Columns = {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I"};

// 21 September 1974 and 12 December 1981 as OLE dates.
const std::vector<Variant> k1974Row = {
    Variant(u"abcdefg"),  Variant(u"hijklmnop"),           Variant::Long(2),
    Variant::Long(222),   Variant::Long(333333333),        Variant::Double(444.555),
    Variant::Date(27293), Variant::Money(Currency{35000}), Variant(true)};
const std::vector<Variant> k1981Row = {
    Variant(u"a"),    Variant(u"b"),      Variant::Long(0),     Variant::Long(0),
    Variant::Long(0), Variant::Double(0), Variant::Date(29932), Variant::Money(Currency{0}),
    Variant(false)};

class Table1 : public ::testing::TestWithParam<const char*> {
 protected:
  std::shared_ptr<data::Database> database_ = OpenJet(JetFixture(GetParam()));
};

TEST_P(Table1, EveryColumnComesBackWithItsJetType) {
  ExpectRows(SelectRows(*database_, u"select * from Table1 where G > #01/01/1970# order by G",
                        kTable1Columns),
             {k1974Row, k1981Row});
}

TEST_P(Table1, DateAndYesNoConditionsSelectInJetsDialect) {
  struct Case {
    const char16_t* sql;
    std::vector<std::vector<Variant>> rows;
  };
  const Case cases[] = {
      {u"select * from Table1 where G > #01/01/1980#", {k1981Row}},
      {u"select * from Table1 where G = #09/21/1974#", {k1974Row}},
      {u"select * from Table1 where G < #12/31/1899#", {}},
      {u"select * from Table1 where I = True", {k1974Row}},
      {u"select * from Table1 where H = 3.5 and [E] > 1000", {k1974Row}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.sql));
    ExpectRows(SelectRows(*database_, c.sql, kTable1Columns), c.rows);
  }
}

// What a user types into the query command on a Jet file: Jet's LIKE, &,
// TOP and functions, and aggregates that keep their column's type.
TEST_P(Table1, JetsOwnSqlGivesJetsAnswers) {
  struct Case {
    const char16_t* sql;
    std::vector<Text> columns;
    std::vector<std::vector<Variant>> rows;
  };
  const Case cases[] = {
      {u"select A from Table1 where B like 'HIJ*'", {u"A"}, {{Variant(u"abcdefg")}}},
      {u"select A & '-' & D as x from Table1 where A like '?'", {u"x"}, {{Variant(u"a-0")}}},
      {u"select top 1 A from Table1 order by G", {u"A"}, {{Variant(u"abcdefg")}}},
      {u"select top 1 A from Table1 order by G desc", {u"A"}, {{Variant(u"a")}}},
      {u"select Format(G, 'yyyy-mm-dd') as f, IIf(I, 'yes', 'no') as y from Table1 order by G",
       {u"f", u"y"},
       {{Variant(u"1974-09-21"), Variant(u"yes")}, {Variant(u"1981-12-12"), Variant(u"no")}}},
      // Yes is -1: the least of the yes/no values is True.
      {u"select min(G) as g, max(H) as h, min(I) as i, max(I) as j, sum(H) as s, max(G) as last "
       u"from Table1",
       {u"g", u"h", u"i", u"j", u"s", u"last"},
       {{Variant::Date(27293), Variant::Money(Currency{35000}), Variant(true), Variant(false),
         Variant::Money(Currency{35000}), Variant::Date(29932)}}},
      {u"select Year(G) as y, UCase(A) as u, DateAdd('d', 1, G) as n, G & '' as t from Table1 "
       u"where C = 2",
       {u"y", u"u", u"n", u"t"},
       {{Variant::Long(1974), Variant(u"ABCDEFG"), Variant::Date(27294), Variant(u"9/21/1974")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.sql));
    ExpectRows(SelectRows(*database_, c.sql, c.columns), c.rows);
  }
}

TEST_P(Table1, TextAndNamesCompareWithoutLetterCase) {
  auto rows = SelectRows(*database_, u"select a from TABLE1 where [b] = 'HIJKLMNOP'", {u"A"});
  ExpectRows(rows, {{Variant(u"abcdefg")}});
  ExpectRows(
      SelectRows(*database_, u"select A from table1 where A = 'A' or B = 'HIJKLMNOQ'", {u"a"}),
      {{Variant(u"a")}});
}

TEST_P(Table1, EmptyTablesHaveTheirColumns) {
  auto recordset =
      database_->OpenRecordset(u"select a, b from Table3", data::kOpenForwardOnly, data::kReadOnly);
  EXPECT_TRUE(recordset->Eof());
  EXPECT_TRUE(SelectRows(*database_, u"select name, data from Table4", {}).empty());
  EXPECT_TRUE(SelectRows(*database_, u"select column1, column89 from Table2", {}).empty());
}

// The report opens one property's expenses while walking the property list:
// a table first used while another result is open is copied without
// disturbing it, and a table already copied is not copied again.
TEST_P(Table1, ATableFirstUsedWhileAnotherResultIsOpen) {
  auto outer = database_->OpenRecordset(u"select A from Table1 order by G", data::kOpenForwardOnly,
                                        data::kReadOnly);
  std::vector<Text> seen;
  for (; !outer->Eof(); outer->MoveNext()) {
    EXPECT_TRUE(SelectRows(*database_, u"select a from Table3", {u"a"}).empty());
    auto again = SelectRows(*database_, u"select A from Table1 where A = 'a'", {u"A"});
    ASSERT_EQ(again.size(), 1u);
    seen.push_back(outer->Fields(u"A")->Value().StringValue());
  }
  EXPECT_EQ(seen, (std::vector<Text>{u"abcdefg", u"a"}));
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, Table1,
                         ::testing::Values("jet3-types.mdb", "jet4-types.mdb"));

TEST(JetNumericAndMemo, NumericsAreNumbersAndMemosText) {
  auto database = OpenJet(JetFixture("jet4-numeric.mdb"));
  ExpectRows(SelectRows(*database, u"select * from test where col5 = 4",
                        {u"col1", u"col2", u"col3", u"col4", u"col5", u"col6", u"col7"}),
             {{Variant(u"some data"), Variant::Double(1), Variant::Double(0), Variant::Double(0),
               Variant::Double(4), Variant::Double(-1), Variant::Double(1)}});
  ExpectRows(SelectRows(*database, u"select col1 from test where col1 = 'SOME DATA'", {u"col1"}),
             {{Variant(u"some data")}});
}

}  // namespace
}  // namespace qm::dbengine
