// Jet statements as a user of a Jet file types them, on a real property
// database: Jet's LIKE, &, TOP, its functions and the types of expressions
// give Jet's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "core/oledate.h"
#include "dbengine/sqlite_engine.h"
#include "dbengine/sqlite_recordset.h"
#include "property_database.h"

namespace qm::dbengine {
namespace {

using testing::CreatePropertyDatabase;
using testing::PathText;
using testing::TempFolder;

// A value as these tests write it: dates in ISO form, Null as "Null".
std::string Shown(const Variant& value) {
  if (value.IsNull()) return "Null";
  // Only the day is written; a time of day in the value is dropped, so 2024-06-15 12:30 shows as
  // 2024-06-15.
  if (value.Type() == VarType::Date) {
    const DateParts p = PartsFromOleDate(value.FloatValue());
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", p.year, p.month, p.day);
    return text;
  }
  // A fixed locale keeps the expected texts, such as 0.1 or True, independent of the machine's
  // settings.
  return ToUtf8(ToText(value, EnglishUsLocale()));
}

// Gives each test its own property database with the sample rows. The members' order matters:
// file_ is built from folder_, and database_, declared last, is released before the folder goes.
class JetDialect : public ::testing::Test {
 protected:
  void SetUp() override {
    CreatePropertyDatabase(file_, testing::kSampleRows);
    database_ = CreateSqliteEngine()->OpenDatabase(PathText(file_), false, false);
  }

  std::shared_ptr<data::Recordset> Open(const Text& sql) {
    return database_->OpenRecordset(sql, data::kOpenForwardOnly, data::kReadOnly);
  }

  // Each row as its values joined by "|".
  std::vector<std::string> Rows(const Text& sql) {
    std::vector<std::string> rows;
    // Reads every row to the end, so an error raised while moving or while reading a value leaves
    // here as well as one raised on opening. No rows give an empty list.
    for (auto result = Open(sql); !result->Eof(); result->MoveNext()) {
      std::string row;
      for (int32_t i = 0; i < result->FieldCount(); ++i)
        row += (i ? "|" : "") + Shown(result->FieldAt(i)->Value());
      rows.push_back(row);
    }
    return rows;
  }

  // Runs a statement that must fail and hands back its error for the caller to check. It reads all
  // the rows, since a failure may come only with a value. If nothing is thrown, the test is marked
  // as failed and an error numbered 0 is returned.
  RunTimeError Failure(const Text& sql) {
    try {
      Rows(sql);
    } catch (const RunTimeError& error) {
      return error;
    }
    ADD_FAILURE() << "accepted: " << ToUtf8(sql);
    return RunTimeError(0, u"");
  }

  TempFolder folder_;
  std::filesystem::path file_ = folder_.Path("property.mdb");
  std::shared_ptr<data::Database> database_;
};

// The rows are compared in order and in the form Rows gives them, so a statement that returns
// several needs an order by.
struct Answer {
  const char16_t* jet;
  std::vector<std::string> rows;
};

TEST_F(JetDialect, StatementsGiveJetsAnswers) {
  // Some answers worked out: TOP 4 over the groups gives nine rows, because the fourth, REP, is
  // tied with five more. DateSerial(2024, 13, 1) rolls over to 1 January 2025, and day 0 of March
  // is the last of February. DateAdd by a month from 31 January stops at 29 February. DateDiff
  // counts boundaries crossed, so 23:59:59 to midnight is one hour. Round takes halves to the even
  // digit: 2.5 gives 2 and 3.5 gives 4, while Int(-2.5) goes down to -3 and Fix(-2.5) cuts to -2.
  const Answer cases[] = {
      // LIKE: Jet's wildcards, without letter case.
      {u"select code from property where address1 like '*L*' order by code",
       {"P'04", "P002", "P003"}},
      {u"select code from property where code like 'p00?' order by code", {"P001", "P002", "P003"}},
      {u"select code from property where code like 'P00#' and code like \"*[13]\" order by code",
       {"P001", "P003"}},
      {u"select code from property where code like 'P[!0]*'", {"P'04"}},
      {u"select code from property where code not like 'P00[1-2]' order by code", {"P'04", "P003"}},
      {u"select count(*) from expenses where description like '*'", {"8"}},
      {u"select count(*) from expenses where payee like 'Fix-it%'", {"0"}},
      // &: text joined, Null as empty text, Null only when every part is.
      {u"select code & ' - ' & address1 from property where code = 'P001'",
       {"P001 - 1 High Street"}},
      {u"select address2 & 'x', address2 & address3, amount & '' from property, expenses "
       u"where code = 'P001' and payee = 'Small Jobs'",
       {"x|Null|0.1"}},
      // TOP n, and the rows tied with the n-th (groups compare without case).
      {u"select top 3 amount from expenses order by amount", {"0.1", "5", "7"}},
      {u"select top 2 [expense group] from expenses order by [expense group]", {"ins", "NOPE"}},
      {u"select top 4 UCase([expense group]) as g from expenses order by g",
       {"INS", "NOPE", "RENT", "REP", "REP", "REP", "REP", "REP", "REP"}},
      {u"select top 1 code from property order by code desc", {"P003"}},
      {u"select top 2 code from property order by address1 desc, ownercode", {"P'04", "P003"}},
      // Jet's functions.
      {u"select IIf(Nz(address2, '') = '', 'none', address2), IsNull(address2), Nz(address2) "
       u"from property where code = 'P001'",
       {"none|True|"}},
      {u"select Left(payee, 3) & Right(payee, 3), Mid(payee, 5), Mid(payee, 2, 2), Len(payee), "
       u"InStr(payee, 'LTD'), InStr(1, payee, 'LTD', 0), UCase(payee), LCase(payee) "
       u"from expenses where description = 'Boiler service'",
       {"FixLtd|it Ltd|ix|10|8|0|FIX-IT LTD|fix-it ltd"}},
      {u"select Trim('  a b  ') & '|' & LTrim('  a  ') & '|' & RTrim('  a  ')", {"a b|a  |  a"}},
      {u"select Year(date), Month(date), Day(date), Format(date, 'yyyy-mm-dd hh:nn') "
       u"from expenses where payee = 'Cover plc'",
       {"2024|6|15|2024-06-15 12:30"}},
      {u"select DateSerial(2024, 13, 1), DateSerial(24, 3, 0), DateAdd('m', 1, #01/31/2024#), "
       u"DateAdd('d', -1, #03/01/2024#), DateAdd('yyyy', 1, #02/29/2024#)",
       {"2025-01-01|2024-02-29|2024-02-29|2024-02-29|2025-02-28"}},
      {u"select DateDiff('yyyy', #12/31/2024#, #01/01/2025#), DateDiff('d', #01/01/2024#, "
       u"#03/01/2024#), DateDiff('m', #01/31/2024#, #02/01/2024#), DateDiff('ww', #01/06/2024#, "
       u"#01/07/2024#), DateDiff('h', #01/01/2024 23:59:59#, #01/02/2024#)",
       {"1|60|1|1|1"}},
      {u"select Int(-2.5), Fix(-2.5), Round(2.5), Round(3.5), Round(0.125, 2), CLng(2.5), "
       u"CLng('3.5'), CDbl('1.5'), CStr(12) & 'x', Format(1234.5, '0.00'), CDate('2024-03-01')",
       {"-3|-2|2|4|0.12|2|4|1.5|12x|1234.50|2024-03-01"}},
      {u"select Round(1E+300, 2) = 1E+300, Round(-2.5), Round(2.675, 1)", {"True|-2|2.7"}},
      // A date column, or a date a function gives, is text as Jet writes a date.
      {u"select date & '', CStr(e.date), Left([date], 2), Len(date), Year(date), "
       u"DateSerial(2024, 1, 2) & '', amount & '' from expenses as e where payee = 'Small Jobs'",
       {"3/1/2024|3/1/2024|3/|8|2024|1/2/2024|0.1"}},
      {u"select CStr(min(date)), IIf(amount < 1, date, null) from expenses where payee = 'Small "
       u"Jobs'",
       {"3/1/2024|2024-03-01"}},
      // A comparison's value is Jet's True, -1.
      {u"select CInt(2.5), CBool('True'), CCur(1.23456), Sgn(-3), Weekday(#12/30/1899#), "
       u"Weekday(#01/01/2024#, 2), Replace('a-b-c', '-', '+'), '[' & Space(2) & ']'",
       {"2|True|1.2346|-1|7|1|a+b+c|[  ]"}},
      {u"select Year(Now()) >= 2024, Date() > Now(), code like 'P*' from property where "
       u"code = 'P001'",
       {"True|False|True"}},
      // What SQLite has and Jet has not is refused, not answered.
  };
  for (const Answer& c : cases) {
    // Caught inside the loop, so that one refused statement is reported with its text and the
    // remaining ones still run.
    try {
      EXPECT_EQ(Rows(c.jet), c.rows) << ToUtf8(c.jet);
    } catch (const RunTimeError& error) {
      ADD_FAILURE() << ToUtf8(c.jet) << ": " << ToUtf8(error.Description());
    }
  }
}

TEST_F(JetDialect, FunctionFailuresAreTheRuntimesErrors) {
  // The text in named must occur somewhere in the error's description, so that the user can tell
  // which function or clause failed.
  struct Failing {
    const char16_t* jet;
    int32_t number;
    const char16_t* named;
  };
  // The first rows fail in a function's arguments: CLng(3000000000), for example, is above the
  // largest Long, 2147483647. The pattern 'P[0' opens a list it never closes. The last two are
  // refused for their syntax with 3075: LIMIT, and DISTINCT with TOP ordered by a column that is
  // not selected.
  const Failing cases[] = {
      {u"select Left(payee, -1) from expenses", err::kInvalidCall, u"Left"},
      {u"select CDate('no date') from expenses", err::kTypeMismatch, u"CDate"},
      {u"select CLng(null) from expenses", err::kInvalidUseOfNull, u"CLng"},
      {u"select CLng(3000000000) from expenses", err::kOverflow, u"CLng"},
      {u"select DateAdd('fortnight', 1, date) from expenses", err::kInvalidCall, u"DateAdd"},
      {u"select code from property where code like 'P[0'", 93, u"Like"},
      {u"select Space(2000000000)", 14, u"Space"},
      {u"select code from property limit 1", 3075, u"LIMIT"},
      {u"select distinct top 1 code from property order by address1", 3075, u"ORDER BY address1"},
  };
  for (const Failing& c : cases) {
    const RunTimeError error = Failure(c.jet);
    EXPECT_EQ(error.Number(), c.number) << ToUtf8(c.jet);
    // Whatever raised the error, its source must read as Jet's.
    EXPECT_EQ(error.Source(), data::kJetSource) << ToUtf8(c.jet);
    EXPECT_NE(error.Description().find(c.named), Text::npos)
        << ToUtf8(c.jet) << ": " << ToUtf8(error.Description());
  }
}

// An expression over a typed column keeps the column's type: Min and Max
// of dates are dates, Sum of money is money, Max of a yes/no is a Boolean.
TEST_F(JetDialect, ExpressionsKeepTheirColumnsTypes) {
  // The join and the qualified e.date make the engine trace a column through an alias and a second
  // table before it can tell the type. The alias payee also repeats the name of the column inside
  // its own Min.
  auto rows = Open(
      u"select min(date) as first, max(e.date) as last, sum(amount) total, avg(amount) as mean, "
      u"max(taxable_yn) as anyTax, sum(taxable_yn) as taxCount, min(payee) as payee, "
      u"DateSerial(2024, 1, 1) as d, IsNull(description) as n, CDbl(1) as x, count(*) as c, "
      u"CCur(sum(amount)) as m, CBool(count(*)) as b "
      u"from expenses as e inner join property on property.code = e.[property code]");
  // The checks below read values of the current row, so the test stops here if there is none.
  ASSERT_FALSE(rows->Eof());
  // The type depends on the function as well as the column: Max of taxable_yn stays a Boolean, but
  // its Sum is a Long. CCur and CBool set the type themselves, whatever they are given.
  const struct {
    const char16_t* column;
    VarType type;
  } kTypes[] = {
      {u"first", VarType::Date},    {u"last", VarType::Date},      {u"total", VarType::Currency},
      {u"mean", VarType::Currency}, {u"anyTax", VarType::Boolean}, {u"taxCount", VarType::Long},
      {u"payee", VarType::String},  {u"d", VarType::Date},         {u"n", VarType::Boolean},
      {u"x", VarType::Double},      {u"c", VarType::Long},         {u"m", VarType::Currency},
      {u"b", VarType::Boolean}};
  for (const auto& expected : kTypes) {
    EXPECT_EQ(rows->Fields(expected.column)->Value().Type(), expected.type)
        << ToUtf8(expected.column);
  }
  EXPECT_EQ(Shown(rows->Fields(u"first")->Value()), "2023-12-31");
  // Currency is held as a whole number of ten-thousandths, so 19971578 stands for 1997.1578.
  // Comparing that number avoids any rounding in text.
  EXPECT_EQ(rows->Fields(u"total")->Value().CurrencyValue().scaled, 19971578);
}

// A binary value is a byte array; one that is no text where text is declared,
// or too large to hand over, fails naming its column before it is read.
TEST_F(JetDialect, BinaryValuesAreBytesAndNeverReadWhole) {
  // Written with SQLite's own SQL, because the Jet translation refuses zeroblob. The update puts
  // two raw bytes into description, which the last part of the test reads as text.
  testing::Execute(file_, R"sql(
    create table pictures (name TEXT, picture BLOB);
    insert into pictures values ('small', x'00ff41'), ('huge', zeroblob(17000000));
    update expenses set description = x'0102' where payee = 'Other';
  )sql");
  // The checks below count on 'small' being row 1 and 'huge' row 2.
  auto rows = Open(u"select name, picture from pictures");
  const Variant bytes = rows->Fields(u"picture")->Value();
  ASSERT_EQ(bytes.Type(), VarType::Array);
  ASSERT_EQ(bytes.ArrayValue().elementType, VarType::Byte);
  std::vector<int64_t> values;
  for (const Variant& b : bytes.ArrayValue().elements) values.push_back(b.IntegerValue());
  // x'00ff41' is the bytes 0, 255 and 65; a leading zero byte must not end the value.
  EXPECT_EQ(values, (std::vector<int64_t>{0, 255, 65}));
  auto* preview = dynamic_cast<BinaryField*>(rows->Fields(u"picture").get());
  ASSERT_NE(preview, nullptr);
  // Asks for at most two bytes: size still tells the full length, 3, while head holds only 0 and
  // 255.
  const auto shown = preview->Binary(2);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->size, 3u);
  EXPECT_EQ(shown->head, (std::vector<uint8_t>{0, 255}));
  // The name column's field can be asked for binary data too, but its value is text, so there is
  // no answer.
  EXPECT_FALSE(dynamic_cast<BinaryField*>(rows->Fields(u"name").get())->Binary(16).has_value());
  // The next row's picture is past the limit: the move fails, naming it.
  try {
    rows->MoveNext();
    ADD_FAILURE() << "a 17 MB value was read";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), 3035);
    // Rows are counted from 1 in the message, so the failed move to the second one names row 2.
    EXPECT_NE(error.Description().find(u"'picture' in row 2"), Text::npos)
        << ToUtf8(error.Description());
    EXPECT_NE(error.Description().find(u"17000000 bytes"), Text::npos);
  }
  // A failed move leaves the recordset at its end, so a loop that runs until Eof stops instead of
  // trying the same row again.
  EXPECT_TRUE(rows->Eof());

  // Opening stands outside the try because it must succeed: here the failure comes only when the
  // value is read, not on reaching the row as with the large picture.
  auto notes = Open(u"select payee, description from expenses where payee = 'Other'");
  try {
    notes->Fields(u"description")->Value();
    ADD_FAILURE() << "binary data taken as text";
  } catch (const RunTimeError& error) {
    // This is the conversion error, distinct from the 3035 given above for size.
    EXPECT_EQ(error.Number(), 3464);
    EXPECT_NE(error.Description().find(u"'description'"), Text::npos);
  }
}

}  // namespace
}  // namespace qm::dbengine
