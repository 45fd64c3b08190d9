#include "core/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "core/text.h"
#include "fixtures.h"

namespace qm {
namespace {

using testing::ErrorNumberOf;
using testing::ObjectWithValue;

// -123456789012345678.9012345678: all 96 bits in use and a scale of 10.
Decimal LargeDecimal() { return Decimal{66926059, 7888470988696384334ull, 10, true}; }

enum class Conversion { Text, Double, Date, Integer, Boolean };

struct Failure {
  int32_t number;
};

// What one conversion gives: a text, a number (dates and Booleans as
// numbers too), or a run-time error.
using Outcome = std::variant<Text, double, Failure>;

struct Case {
  const char* name;
  Variant value;
  Conversion conversion;
  Outcome us;
  Outcome german;
};

Outcome Convert(const Case& c, const Locale& locale) {
  try {
    switch (c.conversion) {
      case Conversion::Text:
        return ToText(c.value, locale);
      case Conversion::Double:
        return ToDouble(c.value, locale);
      case Conversion::Date:
        return ToDate(c.value, locale);
      case Conversion::Integer:
        return static_cast<double>(ToInteger(c.value, locale));
      case Conversion::Boolean:
        return ToBoolean(c.value, locale) ? 1.0 : 0.0;
    }
  } catch (const RunTimeError& error) {
    return Failure{error.Number()};
  }
  return Failure{-1};
}

// ToText of a value handed over whole, whose text may be moved out.
Outcome ConvertHandedOver(const Case& c, const Locale& locale) {
  try {
    Variant value = c.value;
    return ToText(std::move(value), locale);
  } catch (const RunTimeError& error) {
    return Failure{error.Number()};
  }
}

std::string Describe(const Outcome& outcome) {
  if (const auto* text = std::get_if<Text>(&outcome)) return "text \"" + ToUtf8(*text) + "\"";
  if (const auto* number = std::get_if<double>(&outcome))
    return "number " + std::to_string(*number);
  return "error " + std::to_string(std::get<Failure>(outcome).number);
}

bool Same(const Outcome& actual, const Outcome& expected) {
  if (actual.index() != expected.index()) return false;
  if (const auto* number = std::get_if<double>(&expected)) {
    return std::fabs(std::get<double>(actual) - *number) <=
           1e-9 * std::max(1.0, std::fabs(*number));
  }
  if (const auto* text = std::get_if<Text>(&expected)) return std::get<Text>(actual) == *text;
  return std::get<Failure>(actual).number == std::get<Failure>(expected).number;
}

constexpr Failure kMismatch{13};
constexpr Failure kOverflow{6};
constexpr Failure kNull{94};

const double kHour = 1.0 / 24;

TEST(VariantConversion, AsTheRuntimeConvertsInTwoLocales) {
  using C = Conversion;
  const Case cases[] = {
      // Joining as text.
      {"empty joins as nothing", Variant(), C::Text, Text(u""), Text(u"")},
      {"null joins as nothing", Variant::Null(), C::Text, Text(u""), Text(u"")},
      {"boolean", Variant(true), C::Text, Text(u"True"), Text(u"True")},
      {"false", Variant(false), C::Text, Text(u"False"), Text(u"False")},
      {"integer", Variant::Integer(-5), C::Text, Text(u"-5"), Text(u"-5")},
      {"long", Variant::Long(2147483647), C::Text, Text(u"2147483647"), Text(u"2147483647")},
      {"byte", Variant::Byte(255), C::Text, Text(u"255"), Text(u"255")},
      {"tenth", Variant::Double(0.1), C::Text, Text(u"0.1"), Text(u"0,1")},
      {"half", Variant::Double(2.5), C::Text, Text(u"2.5"), Text(u"2,5")},
      {"binary noise", Variant::Double(0.1 + 0.2), C::Text, Text(u"0.3"), Text(u"0,3")},
      {"fifteen digits", Variant::Double(123456789012345.0), C::Text, Text(u"123456789012345"),
       Text(u"123456789012345")},
      {"large", Variant::Double(1e20), C::Text, Text(u"1E+20"), Text(u"1E+20")},
      {"sixteen digits", Variant::Double(1e15), C::Text, Text(u"1E+15"), Text(u"1E+15")},
      {"small", Variant::Double(-1.5e-7), C::Text, Text(u"-1.5E-07"), Text(u"-1,5E-07")},
      {"negative zero", Variant::Double(-0.0), C::Text, Text(u"0"), Text(u"0")},
      {"single", Variant::Single(0.1f), C::Text, Text(u"0.1"), Text(u"0,1")},
      {"currency", Variant::Money({12345}), C::Text, Text(u"1.2345"), Text(u"1,2345")},
      {"currency zeros", Variant::Money({15000}), C::Text, Text(u"1.5"), Text(u"1,5")},
      {"currency whole", Variant::Money({-10000}), C::Text, Text(u"-1"), Text(u"-1")},
      {"currency least", Variant::Money({std::numeric_limits<int64_t>::min()}), C::Text,
       Text(u"-922337203685477.5808"), Text(u"-922337203685477,5808")},
      {"decimal", Variant::Dec(LargeDecimal()), C::Text, Text(u"-123456789012345678.9012345678"),
       Text(u"-123456789012345678,9012345678")},
      {"date", Variant::Date(45651.0), C::Text, Text(u"12/25/2024"), Text(u"25.12.2024")},
      {"date and time", Variant::Date(45651.75), C::Text, Text(u"12/25/2024 18:00:00"),
       Text(u"25.12.2024 18:00:00")},
      {"time alone", Variant::Date(0.25), C::Text, Text(u"06:00:00"), Text(u"06:00:00")},
      {"epoch", Variant::Date(0.0), C::Text, Text(u"12/30/1899"), Text(u"30.12.1899")},
      {"before the epoch", Variant::Date(-1.25), C::Text, Text(u"12/29/1899 06:00:00"),
       Text(u"29.12.1899 06:00:00")},
      {"string", Variant(u"abc"), C::Text, Text(u"abc"), Text(u"abc")},
      {"object's value", ObjectWithValue(Variant::Double(2.5)), C::Text, Text(u"2.5"),
       Text(u"2,5")},
      {"error value", Variant::Error(5), C::Text, kMismatch, kMismatch},
      {"array", Variant::Array({}), C::Text, kMismatch, kMismatch},

      // To a double.
      {"point text", Variant(u"1.5"), C::Double, 1.5, kMismatch},
      {"comma text", Variant(u"1,5"), C::Double, kMismatch, 1.5},
      {"exponent text", Variant(u" -2.5e3 "), C::Double, -2500.0, kMismatch},
      {"exponent text, comma", Variant(u"\t-2,5E3 "), C::Double, kMismatch, -2500.0},
      {"bare fraction", Variant(u"+.5"), C::Double, 0.5, kMismatch},
      {"integer text", Variant(u"42"), C::Double, 42.0, 42.0},
      {"empty text", Variant(u""), C::Double, kMismatch, kMismatch},
      {"blank text", Variant(u"  "), C::Double, kMismatch, kMismatch},
      {"letters", Variant(u"12abc"), C::Double, kMismatch, kMismatch},
      {"exponent without digits", Variant(u"1e"), C::Double, kMismatch, kMismatch},
      {"two signs", Variant(u"--1"), C::Double, kMismatch, kMismatch},
      {"sign alone", Variant(u"-"), C::Double, kMismatch, kMismatch},
      {"too large", Variant(u"1e400"), C::Double, kOverflow, kOverflow},
      {"too small", Variant(u"-1e-400"), C::Double, 0.0, 0.0},
      {"true", Variant(true), C::Double, -1.0, -1.0},
      {"date's value", Variant::Date(45651.25), C::Double, 45651.25, 45651.25},
      {"currency's value", Variant::Money({12345}), C::Double, 1.2345, 1.2345},
      {"decimal's value", Variant::Dec(LargeDecimal()), C::Double, -123456789012345678.9012345678,
       -123456789012345678.9012345678},
      {"empty is zero", Variant(), C::Double, 0.0, 0.0},
      {"null", Variant::Null(), C::Double, kNull, kNull},
      {"object without a value", Variant::Object(std::make_shared<Object>()), C::Double,
       Failure{438}, Failure{438}},
      {"object whose value is null", ObjectWithValue(Variant::Null()), C::Double, kNull, kNull},
      {"object holding an object", ObjectWithValue(ObjectWithValue(Variant(u"7"))), C::Double, 7.0,
       7.0},

      // To a date.
      {"month first", Variant(u"12/25/2024"), C::Date, 45651.0, kMismatch},
      {"day first with points", Variant(u"25.12.2024"), C::Date, kMismatch, 45651.0},
      {"day first with slashes", Variant(u"25/12/2024"), C::Date, kMismatch, 45651.0},
      {"dashes", Variant(u"12-25-2024"), C::Date, 45651.0, kMismatch},
      {"iso", Variant(u"2024-12-25"), C::Date, 45651.0, 45651.0},
      {"iso with T", Variant(u"2024-12-25T18:00:00"), C::Date, 45651.0 + 18 * kHour,
       45651.0 + 18 * kHour},
      {"iso with blank", Variant(u"2024-12-25 18:00"), C::Date, 45651.0 + 18 * kHour,
       45651.0 + 18 * kHour},
      {"two-digit year and time", Variant(u"  12/25/24 6:00:00 "), C::Date, 45651.0 + 6 * kHour,
       kMismatch},
      {"day first and time", Variant(u"25.12.24 06:00"), C::Date, kMismatch, 45651.0 + 6 * kHour},
      {"year 30 is 1930", Variant(u"1/2/30"), C::Date, 10960.0, 10990.0},
      {"year 29 is 2029", Variant(u"1/2/29"), C::Date, 47120.0, 47150.0},
      {"no 31 February", Variant(u"31/02/2024"), C::Date, kMismatch, kMismatch},
      {"no February 31", Variant(u"02/31/2024"), C::Date, kMismatch, kMismatch},
      {"no 29 February 2023", Variant(u"2023-02-29"), C::Date, kMismatch, kMismatch},
      {"no year 0", Variant(u"0000-01-01"), C::Date, kMismatch, kMismatch},
      {"time alone", Variant(u"18:30"), C::Date, 18.5 * kHour, 18.5 * kHour},
      {"no year", Variant(u"12/25"), C::Date, kMismatch, kMismatch},
      {"no hour 25", Variant(u"12/25/2024 25:00"), C::Date, kMismatch, kMismatch},
      {"mixed separators", Variant(u"12-25.2024"), C::Date, kMismatch, kMismatch},
      {"time glued on", Variant(u"12/25/2024T18:00"), C::Date, kMismatch, kMismatch},
      {"trailing text", Variant(u"2024-12-25 x"), C::Date, kMismatch, kMismatch},
      {"words", Variant(u"tomorrow"), C::Date, kMismatch, kMismatch},
      {"number is an ole date", Variant::Double(45651.5), C::Date, 45651.5, 45651.5},
      {"long is a day", Variant::Long(2), C::Date, 2.0, 2.0},
      {"number past year 9999", Variant::Double(1e10), C::Date, kOverflow, kOverflow},
      {"date as is", Variant::Date(-1.25), C::Date, -1.25, -1.25},
      {"empty is the epoch", Variant(), C::Date, 0.0, 0.0},
      {"null date", Variant::Null(), C::Date, kNull, kNull},
      {"field holding a date text", ObjectWithValue(Variant(u"2008-12-28")), C::Date, 39810.0,
       39810.0},

      // To a 16-bit integer: halves to even.
      {"2.5 to 2", Variant::Double(2.5), C::Integer, 2.0, 2.0},
      {"3.5 to 4", Variant::Double(3.5), C::Integer, 4.0, 4.0},
      {"-2.5 to -2", Variant::Double(-2.5), C::Integer, -2.0, -2.0},
      {"-3.5 to -4", Variant::Double(-3.5), C::Integer, -4.0, -4.0},
      {"below a half", Variant::Double(2.4999999), C::Integer, 2.0, 2.0},
      {"above a half", Variant::Double(2.5000001), C::Integer, 3.0, 3.0},
      {"largest", Variant::Double(32767.4), C::Integer, 32767.0, 32767.0},
      {"rounds past largest", Variant::Double(32767.5), C::Integer, kOverflow, kOverflow},
      {"rounds to least", Variant::Double(-32768.5), C::Integer, -32768.0, -32768.0},
      {"past least", Variant::Long(-32769), C::Integer, kOverflow, kOverflow},
      {"huge", Variant::Double(1e300), C::Integer, kOverflow, kOverflow},
      {"point half text", Variant(u"2.5"), C::Integer, 2.0, kMismatch},
      {"comma half text", Variant(u"2,5"), C::Integer, kMismatch, 2.0},
      {"not a number", Variant(u"x"), C::Integer, kMismatch, kMismatch},
      {"currency half", Variant::Money({25000}), C::Integer, 2.0, 2.0},
      {"true is -1", Variant(true), C::Integer, -1.0, -1.0},
      {"true text is -1", Variant(u"True"), C::Integer, -1.0, -1.0},
      {"false text is 0", Variant(u"False"), C::Integer, 0.0, 0.0},
      {"words in any case", Variant(u" tRUE "), C::Integer, -1.0, -1.0},
      {"field holding false text", ObjectWithValue(Variant(u"FALSE")), C::Integer, 0.0, 0.0},
      {"other word", Variant(u"yes"), C::Integer, kMismatch, kMismatch},
      {"word inside a text", Variant(u"True1"), C::Integer, kMismatch, kMismatch},
      {"words stay text for doubles", Variant(u"True"), C::Double, kMismatch, kMismatch},
      {"null integer", Variant::Null(), C::Integer, kNull, kNull},

      // To a Boolean.
      {"true text", Variant(u"true"), C::Boolean, 1.0, 1.0},
      {"false text", Variant(u" FALSE "), C::Boolean, 0.0, 0.0},
      {"zero text", Variant(u"0"), C::Boolean, 0.0, 0.0},
      {"fraction text", Variant(u"-1.5"), C::Boolean, 1.0, kMismatch},
      {"other text", Variant(u"yes"), C::Boolean, kMismatch, kMismatch},
      {"zero", Variant::Double(0.0), C::Boolean, 0.0, 0.0},
      {"tiny", Variant::Double(1e-300), C::Boolean, 1.0, 1.0},
      {"seven", Variant::Long(7), C::Boolean, 1.0, 1.0},
      {"empty is false", Variant(), C::Boolean, 0.0, 0.0},
      {"null boolean", Variant::Null(), C::Boolean, kNull, kNull},
      {"field holding true", ObjectWithValue(Variant(true)), C::Boolean, 1.0, 1.0},
  };
  const Locale us = testing::UsLocale();
  const Locale german = testing::GermanLocale();
  for (const Case& c : cases) {
    const Outcome inUs = Convert(c, us);
    const Outcome inGerman = Convert(c, german);
    EXPECT_TRUE(Same(inUs, c.us)) << c.name << " (US): got " << Describe(inUs) << ", expected "
                                  << Describe(c.us);
    EXPECT_TRUE(Same(inGerman, c.german))
        << c.name << " (German): got " << Describe(inGerman) << ", expected " << Describe(c.german);
    if (c.conversion == Conversion::Text) {
      const Outcome handedOver = ConvertHandedOver(c, us);
      EXPECT_TRUE(Same(handedOver, c.us))
          << c.name << " (US, handed over): got " << Describe(handedOver) << ", expected "
          << Describe(c.us);
    }
  }
}

TEST(VariantConversion, DatesReadBackAsTheyAreShown) {
  for (const Locale& locale : {testing::UsLocale(), testing::GermanLocale()}) {
    for (double date : {45651.0, 45651.75, 39810.5 + 1.0 / 86400, 0.25, -36357.0, -1.25}) {
      const Text shown = ToText(Variant::Date(date), locale);
      EXPECT_DOUBLE_EQ(ToDate(Variant(shown), locale), date) << ToUtf8(shown);
    }
  }
}

TEST(Variant, RawAccessKeepsTypesApart) {
  EXPECT_EQ(Variant::Integer(-7).IntegerValue(), -7);
  EXPECT_EQ(Variant::Error(static_cast<int32_t>(0x800A0005u)).Type(), VarType::Error);
  EXPECT_FLOAT_EQ(static_cast<float>(Variant::Single(0.1f).FloatValue()), 0.1f);
  EXPECT_TRUE(Variant::Long(1).IsNumeric());
  EXPECT_TRUE(Variant::Dec({}).IsNumeric());
  EXPECT_FALSE(Variant(true).IsNumeric());
  EXPECT_FALSE(Variant::Date(1).IsNumeric());
  EXPECT_FALSE(Variant(u"1").IsNumeric());

  VariantArray array;
  array.elementType = VarType::Long;
  array.lowerBounds = {1};
  array.counts = {2};
  array.elements = {Variant::Long(10), Variant::Long(20)};
  const Variant copy = Variant::Array(array);
  EXPECT_EQ(copy.ArrayValue().elements[1].IntegerValue(), 20);

  EXPECT_EQ(ErrorNumberOf([] { Variant(u"1").IntegerValue(); }), 13);
  EXPECT_EQ(ErrorNumberOf([] { Variant().StringValue(); }), 13);
  EXPECT_EQ(ErrorNumberOf([] { Variant::Long(1).ArrayValue(); }), 13);

  Variant text(u"a text longer than any kept in place");
  EXPECT_EQ(text.TakeStringValue(), u"a text longer than any kept in place");
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_EQ(ErrorNumberOf([] { Variant::Long(1).TakeStringValue(); }), 13);
}

TEST(Variant, ObjectsWithoutADefaultValueFail) {
  const Locale us = testing::UsLocale();
  EXPECT_EQ(ErrorNumberOf([] { Object().DefaultValue(); }), 438);
  EXPECT_EQ(ErrorNumberOf([&] { ToText(Variant::Object(nullptr), us); }), 91);

  // An object that stands for itself is a cycle, not a value.
  struct Itself : Object, std::enable_shared_from_this<Itself> {
    Variant DefaultValue() const override {
      return Variant::Object(std::const_pointer_cast<Itself>(shared_from_this()));
    }
  };
  const auto itself = std::make_shared<Itself>();
  EXPECT_EQ(ErrorNumberOf([&] { ToText(Variant::Object(itself), us); }), 13);
}

}  // namespace
}  // namespace qm
