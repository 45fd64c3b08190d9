// The statements the report runs, as they reach the engine, on a real
// property database: the rows, their order and their typed values.
#include <gtest/gtest.h>

#include <set>

#include "core/error.h"
#include "core/oledate.h"
#include "dbengine/sqlite_engine.h"
#include "property_database.h"

namespace qm::dbengine {
namespace {

using testing::CreatePropertyDatabase;
using testing::PathText;
using testing::TempFolder;

// Each test gets its own folder and a newly built database file, so whatever a test does to the
// data cannot reach the next one.
class Statements : public ::testing::Test {
 protected:
  void SetUp() override {
    // The options row goes in after the sample rows. Its -1 and 0, its null and its empty text are
    // what OptionsRowIsTyped reads back as True, False, Null and "".
    CreatePropertyDatabase(file_, std::string(testing::kSampleRows) + R"sql(
      insert into options values (-1, 0, 'Quill Lettings', '1 Main Street', null, '');
    )sql");
    database_ = CreateSqliteEngine()->OpenDatabase(PathText(file_), false, false);
  }

  std::shared_ptr<data::Recordset> Open(const Text& sql) {
    return database_->OpenRecordset(sql, data::kOpenForwardOnly, data::kReadOnly);
  }

  // Catches only a failure raised while the statement is opened: the result is dropped without a
  // move. When the statement is accepted, the test is marked failed but goes on, and the error
  // numbered 0 returned here lets the caller's own checks run instead of crashing.
  RunTimeError Failure(const Text& sql) {
    try {
      Open(sql);
    } catch (const RunTimeError& error) {
      return error;
    }
    ADD_FAILURE() << "accepted: " << ToUtf8(sql);
    return RunTimeError(0, u"");
  }

  // Reads from the row that is current at the call. The Variant is returned by value, so it can be
  // kept after the result moves on.
  static Variant Value(data::Recordset& rows, const char16_t* name) {
    return rows.Fields(name)->Value();
  }

  // The order of these members matters: file_ is built from folder_, and members are destroyed in
  // reverse, so the fixture lets go of the database before the folder goes.
  TempFolder folder_;
  std::filesystem::path file_ = folder_.Path("property.mdb");
  std::shared_ptr<data::Database> database_;
};

// Null, a Boolean or a String, compared by type and value.
void ExpectSame(const Variant& actual, const Variant& expected, const char* column) {
  // The type is checked first because the accessors below depend on it. A mismatch leaves only
  // this helper, and the calling test carries on with its next column. For Null the type is the
  // whole comparison.
  ASSERT_EQ(actual.Type(), expected.Type()) << column;
  if (expected.Type() == VarType::Boolean) {
    EXPECT_EQ(actual.BoolValue(), expected.BoolValue()) << column;
  } else if (expected.Type() == VarType::String) {
    EXPECT_EQ(actual.StringValue(), expected.StringValue()) << column;
  }
}

// Gives days as a double with the time of day as the fraction: 1 January 2024 is 45292, and 15
// June 2024 at 12:30 is about 45458.5208.
double Date(int year, int month, int day, int hour = 0, int minute = 0) {
  return OleDateFromParts({year, month, day, hour, minute, 0});
}

TEST_F(Statements, PropertyStatementJoinsOwnersIgnoringLetterCase) {
  auto rows = Open(
      u"select property.code, owner.email, property.address1 from property inner join owner on "
      u"property.ownercode = owner.code where property.code in ('P001','p002','P''04','P003')");
  // The statement has no ORDER BY, so the rows are gathered in a set and compared whatever order
  // they come in.
  std::set<Text> found;
  for (; !rows->Eof(); rows->MoveNext()) {
    Text code = Value(*rows, u"code").StringValue();
    Variant email = Value(*rows, u"EMAIL");
    Text address = Value(*rows, u"Address1").StringValue();
    // The marker keeps a Null email apart from an empty one, and StringValue is called only when
    // there is a text to read.
    found.insert(code + u"|" + (email.IsNull() ? u"<null>" : email.StringValue()) + u"|" + address);
  }
  // P003's owner is missing; p002 finds P002, whose owner code is written 'o2'.
  EXPECT_EQ(found, (std::set<Text>{u"P001|ann@example.com|1 High Street", u"P002|<null>|2 Low Road",
                                   u"P'04|ann@example.com|4 O'Neill Way"}));
}

// Columns that may be Null are held as Variants, so that their type is compared too; the others
// are plain values.
struct ExpenseRow {
  Variant taxable;
  const char16_t* payee;
  Variant reference;
  const char16_t* propertyCode;
  // Currency as a whole number of ten-thousandths: 1205000 is 120.50, and 12345678 is 1234.5678.
  int64_t amountScaled;
  Variant description;
  double date;
  const char16_t* group;
};

TEST_F(Statements, ExpenseStatementListsThePeriodInDateOrderWithTypedValues) {
  // The condition on glcodes.type also drops expenses without a matching group: the outer join
  // gives them a Null type, which is not equal to 2. The date literals put the month first, and
  // the upper one means midnight at the start of 31 December.
  auto rows = Open(
      u"select expenses.taxable_yn, expenses.payee, expenses.[your reference], "
      u"expenses.[property code], expenses.amount, expenses.description, expenses.[date], "
      u"expenses.[expense group] from expenses left outer join glcodes on "
      u"expenses.[expense group] = glcodes.gl_code where expenses.[property code] = 'p001' and "
      u"glcodes.type = 2 and expenses.[date] >= #01/01/2024# and expenses.[date] <= #12/31/2024# "
      u"order by expenses.[date]");
  const ExpenseRow expected[] = {
      {Variant(true), u"Fix-it Ltd", Variant(u"INV-1"), u"P001", 1205000,
       Variant(u"Boiler service"), Date(2024, 1, 1), u"REP"},
      {Variant(false), u"Small Jobs", Variant(u"INV-2"), u"p001", 1000, Variant(u""),
       Date(2024, 3, 1), u"rep"},
      {Variant(false), u"Cover plc", Variant::Null(), u"P001", 999900, Variant::Null(),
       Date(2024, 6, 15, 12, 30), u"ins"},
      {Variant::Null(), u"Fix-it Ltd", Variant(u"INV-3"), u"P001", 12345678, Variant(u"Year end"),
       Date(2024, 12, 31), u"REP"},
  };
  for (const ExpenseRow& row : expected) {
    // Stops the test when rows run out early, naming the payee it was waiting for, before a read
    // with no current row.
    ASSERT_FALSE(rows->Eof()) << ToUtf8(row.payee);
    ExpectSame(Value(*rows, u"taxable_yn"), row.taxable, "taxable_yn");
    EXPECT_EQ(Value(*rows, u"payee").StringValue(), row.payee);
    ExpectSame(Value(*rows, u"your reference"), row.reference, "your reference");
    EXPECT_EQ(Value(*rows, u"property code").StringValue(), row.propertyCode);
    Variant amount = Value(*rows, u"amount");
    ASSERT_EQ(amount.Type(), VarType::Currency);
    // Comparing the scaled integers is exact, with no rounding through a double.
    EXPECT_EQ(amount.CurrencyValue().scaled, row.amountScaled);
    // The expense's own description, not the group's.
    ExpectSame(Value(*rows, u"description"), row.description, "description");
    Variant date = Value(*rows, u"date");
    // The tolerance below is half a second written in days, as a day has 86400 seconds.
    ASSERT_EQ(date.Type(), VarType::Date);
    // julianday() arithmetic leaves a trace below the second.
    EXPECT_NEAR(date.FloatValue(), row.date, 0.5 / 86400);
    EXPECT_EQ(Value(*rows, u"expense group").StringValue(), row.group);
    rows->MoveNext();
  }
  // The loop proves only that the expected rows come first; this proves that nothing follows them.
  EXPECT_TRUE(rows->Eof());
}

TEST_F(Statements, OptionsRowIsTyped) {
  auto options = Open(u"select * from options");
  ASSERT_FALSE(options->Eof());
  EXPECT_EQ(Value(*options, u"PrintName").Type(), VarType::Boolean);
  EXPECT_TRUE(Value(*options, u"printname").BoolValue());
  EXPECT_FALSE(Value(*options, u"PRINTADDRESS").BoolValue());
  EXPECT_EQ(Value(*options, u"CompanyName").StringValue(), u"Quill Lettings");
  EXPECT_EQ(Value(*options, u"Address1").StringValue(), u"1 Main Street");
  // Null and empty text must stay different: Address2 was inserted as null, Address3 as ''.
  EXPECT_TRUE(Value(*options, u"Address2").IsNull());
  EXPECT_EQ(Value(*options, u"Address3").StringValue(), u"");
  options->MoveNext();
  EXPECT_TRUE(options->Eof());
}

TEST_F(Statements, WalkingPastTheEndAndUnknownColumnsFail) {
  auto rows = Open(u"select code from property where code = 'P001'");
  // Taken while a row is current and kept on purpose, to be read again once the result has ended.
  auto code = rows->Fields(u"code");
  EXPECT_EQ(code->Value().StringValue(), u"P001");
  try {
    // With a row current, an unknown name gives 3265. Past the end, even the known name "code"
    // gives 3021, as the loop below checks.
    rows->Fields(u"address9");
    ADD_FAILURE() << "unknown column";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), 3265);
    EXPECT_EQ(error.Description(), u"Item not found in this collection.");
  }
  // Moving off the last row succeeds and sets Eof; it is the next move that fails.
  rows->MoveNext();
  ASSERT_TRUE(rows->Eof());
  // The field reads the row that is current now: there is none.
  for (auto step : {+[](data::Recordset& r) { r.MoveNext(); },
                    +[](data::Recordset& r) { r.Fields(u"code"); }}) {
    // Each call has its own try, so a failure in the first does not hide the second.
    try {
      step(*rows);
      ADD_FAILURE() << "no current record";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), 3021);
      EXPECT_EQ(error.Description(), u"No current record.");
      EXPECT_EQ(error.Source(), data::kJetSource);
    }
  }
  EXPECT_THROW(code->Value(), RunTimeError);
  EXPECT_TRUE(Open(u"select code from property where code = 'none'")->Eof());
}

TEST_F(Statements, FieldReadsTheCurrentRow) {
  auto rows = Open(u"select code from property where code in ('P001', 'P002') order by code");
  // One field object serves the whole walk: it follows the result's position and does not keep the
  // value of the row it was taken on.
  auto code = rows->Fields(u"code");
  EXPECT_EQ(code->Value().StringValue(), u"P001");
  EXPECT_EQ(code->DefaultValue().StringValue(), u"P001");
  rows->MoveNext();
  EXPECT_EQ(code->Value().StringValue(), u"P002");
}

TEST_F(Statements, ResultSetOutlivesItsDatabaseObject) {
  auto rows = Open(u"select code from property order by code");
  // Drops the fixture's pointer while the result is open. The move after it must still step the
  // statement, so the result has to keep alive what it needs of the connection.
  database_.reset();
  rows->MoveNext();
  EXPECT_EQ(Value(*rows, u"code").StringValue(), u"P001");
}

struct Rejected {
  const char16_t* sql;
  int32_t number;
  const char16_t* message;  // part of the description
};

TEST_F(Statements, RejectedStatementsCarryTheReason) {
  const Rejected cases[] = {
      {u"select * from property where property.code in ()", 3075, u"value list is empty"},
      {u"select * from property where code in ( )", 3075, u"value list is empty"},
      {u"select * from nosuch", 3078, u"no such table: nosuch"},
      {u"select nosuch from property", 3061, u"no such column: nosuch"},
      {u"select from where", 3075, u"syntax error"},
      {u"select * from property where code = ?", 3061, u"Expected 1"},
      {u"", 3129, u"Invalid SQL statement"},
      {u"delete from expenses", 3219, u"Invalid operation."},
      {u"update options set CompanyName = 'x'", 3219, u"Invalid operation."},
      {u"select 1; delete from expenses", 3142, u"after end of SQL statement"},
  };
  for (const Rejected& c : cases) {
    RunTimeError error = Failure(c.sql);
    EXPECT_EQ(error.Number(), c.number) << ToUtf8(c.sql);
    EXPECT_EQ(error.Source(), data::kJetSource);
    // Looks for the message as a part of the description, which may hold more words around it.
    EXPECT_NE(error.Description().find(c.message), Text::npos)
        << ToUtf8(c.sql) << ": " << ToUtf8(error.Description());
  }
  // Run after the rejected statements to show that none of them took effect: the expenses are all
  // there, and the company name is not 'x'.
  auto count = Open(u"select count(*) as n from expenses");
  EXPECT_EQ(Value(*count, u"n").IntegerValue(), 9);
  EXPECT_EQ(Value(*Open(u"select CompanyName from options"), u"CompanyName").StringValue(),
            u"Quill Lettings");
  // A statement cannot reach, or create, another file.
  auto other = folder_.Path("other.db");
  EXPECT_EQ(Failure(u"attach database '" + PathText(other) + u"' as other").Number(), 3219);
  // The error number alone would not prove this, since attaching a missing file can create it.
  EXPECT_FALSE(std::filesystem::exists(other));
}

}  // namespace
}  // namespace qm::dbengine

namespace qm::dbengine {
namespace {

TEST_F(Statements, ColumnsByPositionNameTheirResultColumns) {
  auto rows = Open(
      u"select property.code, owner.email from property inner join owner on "
      u"property.ownercode = owner.code where property.code in ('NONE')");
  ASSERT_TRUE(rows->Eof());  // an empty result still tells its columns
  ASSERT_EQ(rows->FieldCount(), 2);
  // The name is the bare column name, without the table written before it in the statement.
  EXPECT_EQ(rows->FieldAt(0)->Name(), u"code");
  EXPECT_EQ(rows->FieldAt(1)->Name(), u"email");
  // Positions start at 0, so with two columns 2 is the first one out of range.
  EXPECT_THROW(rows->FieldAt(2), RunTimeError);
  // Without a row the column can still be had and named; only reading its value fails.
  EXPECT_THROW(rows->FieldAt(0)->Value(), RunTimeError);
}

}  // namespace
}  // namespace qm::dbengine
