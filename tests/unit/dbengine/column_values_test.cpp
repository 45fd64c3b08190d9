// Values come back as the variant type their column is declared as, and by
// storage class where no declared type says otherwise.
#include <gtest/gtest.h>

#include "core/error.h"
#include "dbengine/sqlite_engine.h"
#include "property_database.h"
#include "unit/core/fixtures.h"

namespace qm::dbengine {
namespace {

using testing::Execute;
using testing::PathText;
using testing::TempFolder;

struct Typed {
  const char* declared;  // the column's declared type; "" for an expression
  const char* stored;    // the SQL value stored (or the expression)
  VarType type;
  const char16_t* text;  // the expected value, written out
};

// The value as text, so that one table covers every type.
Text Written(const Variant& value) {
  auto number = [](auto n) {
    std::string s = std::to_string(n);
    return Text(s.begin(), s.end());
  };
  switch (value.Type()) {
    case VarType::Null:
      return u"Null";
    case VarType::Boolean:
      return value.BoolValue() ? u"True" : u"False";
    case VarType::Long:
      return number(value.IntegerValue());
    case VarType::Currency:
      return number(value.CurrencyValue().scaled) + u"e-4";
    case VarType::Double:
    case VarType::Date:
      return number(value.FloatValue());
    case VarType::String:
      return value.StringValue();
    case VarType::Array: {
      Text bytes;
      for (const Variant& byte : value.ArrayValue().elements)
        bytes += number(byte.IntegerValue()) + u" ";
      return bytes;
    }
    default:
      return u"?";
  }
}

const Typed kCases[] = {
    {"YESNO", "-1", VarType::Boolean, u"True"},
    {"YESNO", "0", VarType::Boolean, u"False"},
    {"BIT", "1", VarType::Boolean, u"True"},
    {"boolean", "null", VarType::Null, u"Null"},
    {"DATETIME", "45292", VarType::Date, u"45292.000000"},
    {"DATETIME", "45292.75", VarType::Date, u"45292.750000"},
    {"DATE", "julianday('1899-12-29 06:00') - 2415018.5", VarType::Date, u"-0.750000"},
    {"CURRENCY", "0.1 + 0.2", VarType::Currency, u"3000e-4"},
    {"CURRENCY", "1234.56785", VarType::Currency, u"12345679e-4"},
    {"CURRENCY", "-12", VarType::Currency, u"-120000e-4"},
    {"MONEY", "922337203685477", VarType::Currency, u"9223372036854770000e-4"},
    {"INTEGER", "2147483647", VarType::Long, u"2147483647"},
    {"INTEGER", "-2147483648", VarType::Long, u"-2147483648"},
    {"LONG", "2147483648", VarType::Double, u"2147483648.000000"},
    {"INT", "2.5", VarType::Double, u"2.500000"},
    {"REAL", "3", VarType::Double, u"3.000000"},
    {"DOUBLE", "0.5", VarType::Double, u"0.500000"},
    {"TEXT COLLATE NOCASE", "'Zoë'", VarType::String, u"Zoë"},
    {"VARCHAR(50)", "12", VarType::String, u"12"},
    {"MEMO", "'123'", VarType::String, u"123"},
    // Storage that does not fit the declared type comes back as stored.
    {"DATETIME", "'2024-03-01'", VarType::String, u"2024-03-01"},
    {"BLOB", "x'00ff10'", VarType::Array, u"0 255 16 "},
    // No declared type: by storage class.
    {"", "1 + 1", VarType::Long, u"2"},
    {"", "5000000000", VarType::Double, u"5000000000.000000"},
    {"", "1.5", VarType::Double, u"1.500000"},
    {"", "'text'", VarType::String, u"text"},
    {"", "null", VarType::Null, u"Null"},
};

TEST(ColumnValues, TypedByDeclaredTypeThenByStorage) {
  TempFolder folder;
  auto file = folder.Path("types.db");
  std::string schema;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    if (*kCases[i].declared == '\0') continue;
    schema += "create table t" + std::to_string(i) + " (v " + kCases[i].declared + ");" +
              "insert into t" + std::to_string(i) + " values (" + kCases[i].stored + ");";
  }
  Execute(file, schema);
  auto database = CreateSqliteEngine()->OpenDatabase(PathText(file), false, true);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Typed& c = kCases[i];
    std::string sql = *c.declared == '\0' ? std::string("select ") + c.stored + " as v"
                                          : "select v from t" + std::to_string(i);
    auto rows = database->OpenRecordset(FromUtf8(sql), 8, 4);
    Variant value = rows->Fields(u"v")->Value();
    EXPECT_EQ(value.Type(), c.type) << c.declared << " " << c.stored;
    EXPECT_EQ(Written(value), c.text) << c.declared << " " << c.stored;
  }
}

// A column read only as text is read straight into the reader's buffer: it
// must be the text of the value it stands for, in whatever type, and fail
// where that fails.
TEST(ColumnValues, ReadAsTextIsTheTextOfTheValue) {
  TempFolder folder;
  auto file = folder.Path("types.db");
  Execute(file,
          "create table t (n integer, v);"
          "insert into t values (1, 'Zo\xC3\xAB');"
          "insert into t values (2, 'plain');"
          "insert into t values (3, null);"
          "insert into t values (4, 2.5);"
          "insert into t values (5, 45292.75);"
          "insert into t values (6, x'00ff');"
          "insert into t values (7, '');"
          "create table typed (d DATETIME, c CURRENCY, b YESNO, s TEXT);"
          "insert into typed values (45292.75, 1234.5, -1, x'41');");
  auto database = CreateSqliteEngine()->OpenDatabase(PathText(file), false, true);
  // A decimal comma and day-first dates, so that a number or a date written
  // without the user's settings shows.
  Locale locale = EnglishUsLocale();
  locale.decimalSign = u',';
  locale.dateSeparator = u'.';
  locale.shortDate = u"dd.MM.yyyy";
  Text buffer = u"a text longer than any of the values";
  auto expectSame = [&](data::Field& field, const std::string& what) {
    Text expected;
    const int32_t error =
        qm::testing::ErrorNumberOf([&] { expected = ToText(field.Value(), locale); });
    EXPECT_EQ(qm::testing::ErrorNumberOf([&] { field.TextInto(buffer, locale); }), error) << what;
    if (error == 0) {
      EXPECT_EQ(ToUtf8(buffer), ToUtf8(expected)) << what;
    }
  };
  auto rows = database->OpenRecordset(u"select v from t order by n", 8, 4);
  const std::shared_ptr<data::Field> v = rows->Fields(u"v");
  for (int row = 1; !rows->Eof(); ++row, rows->MoveNext())
    expectSame(*v, "row " + std::to_string(row));
  EXPECT_EQ(qm::testing::ErrorNumberOf([&] { v->TextInto(buffer, locale); }),
            3021);  // no current row

  auto typed = database->OpenRecordset(u"select d, c, b, s from typed", 8, 4);
  for (const char16_t* name : {u"d", u"c", u"b", u"s"})
    expectSame(*typed->Fields(name), ToUtf8(name));
  // Binary data in a text column fails as reading its value does.
  EXPECT_EQ(qm::testing::ErrorNumberOf([&] { typed->Fields(u"s")->TextInto(buffer, locale); }),
            3464);
}

TEST(ColumnValues, AmountBeyondCurrencyFails) {
  TempFolder folder;
  auto file = folder.Path("types.db");
  Execute(file, "create table t (v CURRENCY); insert into t values (1e18);");
  auto database = CreateSqliteEngine()->OpenDatabase(PathText(file), false, true);
  auto rows = database->OpenRecordset(u"select v from t", 8, 4);
  try {
    rows->Fields(u"v")->Value();
    ADD_FAILURE() << "no overflow";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), 3349);
    EXPECT_EQ(error.Source(), data::kJetSource);
  }
}

}  // namespace
}  // namespace qm::dbengine
