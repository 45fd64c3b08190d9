#include "core/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "core/text.h"
#include "fixtures.h"

namespace qm {
namespace {

using testing::ErrorNumberOf;

struct Case {
  Variant value;
  const char16_t* pattern;
  const char16_t* us;  // nullptr: fails with `error`
  const char16_t* german;
  int32_t error = 0;
};

void ExpectFormats(const Case& c, const Locale& locale, const char16_t* expected,
                   const char* where) {
  const std::string label = std::string(where) + " pattern \"" + ToUtf8(c.pattern) + "\" of \"" +
                            ToUtf8(ToText(c.value, testing::UsLocale())) + "\"";
  if (expected) {
    Text actual;
    EXPECT_EQ(ErrorNumberOf([&] { actual = Format(c.value, c.pattern, locale); }), 0) << label;
    EXPECT_EQ(ToUtf8(actual), ToUtf8(expected)) << label;
  } else {
    EXPECT_EQ(ErrorNumberOf([&] { Format(c.value, c.pattern, locale); }), c.error) << label;
  }
}

void ExpectAll(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    ExpectFormats(c, testing::UsLocale(), c.us, "US");
    ExpectFormats(c, testing::GermanLocale(), c.german, "German");
  }
}

TEST(FormatNumber, RoundsHalvesAwayFromZeroInDecimal) {
  const auto d = [](double value) { return Variant::Double(value); };
  ExpectAll({
      {d(2.345), u"0.00", u"2.35", u"2,35"},  // 2.34499.. in binary
      {d(-2.345), u"0.00", u"-2.35", u"-2,35"},
      {d(0.125), u"0.00", u"0.13", u"0,13"},
      {d(1.005), u"0.00", u"1.01", u"1,01"},
      {d(0.005), u"0.00", u"0.01", u"0,01"},
      {d(-0.005), u"0.00", u"-0.01", u"-0,01"},
      {d(0.0049), u"0.00", u"0.00", u"0,00"},
      {d(-0.001), u"0.00", u"0.00", u"0,00"},
      {d(0), u"0.00", u"0.00", u"0,00"},
      {d(99.995), u"0.00", u"100.00", u"100,00"},
      {d(-1234567.891), u"0.00", u"-1234567.89", u"-1234567,89"},
      {d(2.5), u"0", u"3", u"3"},
      {d(-2.5), u"0", u"-3", u"-3"},
      {d(0.49), u"0", u"0", u"0"},
      {d(0.05), u"0.0", u"0.1", u"0,1"},
      {d(1.0005), u"0.000", u"1.001", u"1,001"},
      {d(5.25), u"00.0", u"05.3", u"05,3"},
      {d(7), u"0.", u"7.", u"7,"},
  });
}

TEST(FormatNumber, LargeValuesKeepFifteenSignificantDigits) {
  const auto d = [](double value) { return Variant::Double(value); };
  ExpectAll({
      {d(123456789012.345), u"0.00", u"123456789012.35", u"123456789012,35"},
      // The half lies past the fifteenth digit.
      {d(1e15 + 0.5), u"0.00", u"1000000000000000.00", u"1000000000000000,00"},
      {d(999999999999999.5), u"0", u"1000000000000000", u"1000000000000000"},
      {d(1e20), u"0.00", u"100000000000000000000.00", u"100000000000000000000,00"},
      {d(-3e-20), u"0.00", u"0.00", u"0,00"},
  });
}

TEST(FormatNumber, ReadsOtherValuesAsNumbers) {
  ExpectAll({
      {Variant::Money({12345}), u"0.00", u"1.23", u"1,23"},
      {Variant::Long(-42), u"0.00", u"-42.00", u"-42,00"},
      {Variant(true), u"0.00", u"-1.00", u"-1,00"},
      {Variant::Date(45651.75), u"0.00", u"45651.75", u"45651,75"},
      {Variant(), u"0.00", u"0.00", u"0,00"},
      {Variant(u" 2.345"), u"0.00", u"2.35", nullptr, 13},
      {Variant(u"2,345 "), u"0.00", nullptr, u"2,35", 13},
      {Variant(u"abc"), u"0.00", nullptr, nullptr, 13},
      {Variant::Null(), u"0.00", nullptr, nullptr, 94},
  });
  const Locale us = testing::UsLocale();
  EXPECT_EQ(FormatFixed(1.5, 0, us), u"2");
  EXPECT_EQ(FormatFixed(-0.4, 0, us), u"0");
  EXPECT_EQ(FormatFixed(0.000123456, 6, us), u"0.000123");
  EXPECT_EQ(ErrorNumberOf([&] { FormatFixed(1, -1, us); }), 5);
}

// An amount's digits are taken from its count of ten-thousandths, not from
// a double: the text must be the one its double gives, halves and signs
// included, up to the largest amounts.
TEST(FormatNumber, AmountsFormatAsTheirDoubles) {
  const int64_t scaled[] = {0,
                            1,
                            -1,
                            49,
                            -49,
                            50,
                            -50,
                            5000,
                            -5000,
                            14581500,
                            -99995000,
                            123456789,
                            999'999'999'999'999,
                            -999'999'999'999'999,
                            1'000'000'000'000'000,
                            1'000'000'000'000'005,
                            -1'234'567'890'123'456'789,
                            std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()};
  const char16_t* patterns[] = {u"0.00", u"0", u"00.000", u"0.", u"0.0000", u"000.000000"};
  const Locale locales[] = {testing::UsLocale(), testing::GermanLocale()};
  Text buffer = u"a text longer than any of the amounts";
  for (const Locale& locale : locales) {
    for (int64_t count : scaled) {
      const Variant amount = Variant::Money({count});
      const Variant number = Variant::Double(amount.CurrencyValue().ToDouble());
      for (const char16_t* pattern : patterns) {
        const Text expected = Format(number, pattern, locale);
        EXPECT_EQ(ToUtf8(Format(amount, pattern, locale)), ToUtf8(expected))
            << count << " " << ToUtf8(pattern);
        EXPECT_EQ(ToUtf8(FormatInto(buffer, amount, pattern, locale)), ToUtf8(expected))
            << count << " " << ToUtf8(pattern);
      }
    }
  }
}

TEST(Format, IntoAReusedBufferGivesWhatFormatGives) {
  const Locale us = testing::UsLocale();
  const std::pair<Variant, const char16_t*> cases[] = {
      {Variant::Double(-2.345), u"0.00"},  {Variant::Date(45651.75), u"Short Date"},
      {Variant::Date(45651.75), u"hh:nn"}, {Variant::Long(7), u""},
      {Variant::Double(5.25), u"00.0"},    {Variant(u"2024-03-01"), u"mmm yyyy"},
  };
  Text buffer = u"a text longer than any of the values";
  for (const auto& [value, pattern] : cases) {
    EXPECT_EQ(ToUtf8(FormatInto(buffer, value, pattern, us)), ToUtf8(Format(value, pattern, us)))
        << ToUtf8(pattern);
  }
  // A value that cannot be formatted fails as Format fails.
  EXPECT_EQ(ErrorNumberOf([&] { FormatInto(buffer, Variant::Null(), u"0.00", us); }), 94);
  EXPECT_EQ(ErrorNumberOf([&] { FormatInto(buffer, Variant(u"abc"), u"0.00", us); }), 13);
}

TEST(FormatDate, PatternsOfTheSystemInBothLocales) {
  const double morning = 39810.0 + (9 * 3600 + 5 * 60 + 7) / 86400.0;  // 28 Dec 2008 09:05:07
  const Variant when = Variant::Date(morning);
  const Variant march = Variant::Date(45356.0);  // 5 March 2024
  ExpectAll({
      {when, u"dd/mm/yy hh:nn:ss", u"28/12/08 09:05:07", u"28.12.08 09:05:07"},
      {when, u"DD/MM/YY hh:nn:ss", u"28/12/08 09:05:07", u"28.12.08 09:05:07"},
      {when, u"MMMYY", u"Dec08", u"Dez08"},
      {march, u"MMMYY", u"Mar24", u"Mär24"},
      {when, u"mm/dd/yyyy", u"12/28/2008", u"12.28.2008"},
      {march, u"mm/dd/yyyy", u"03/05/2024", u"03.05.2024"},
      {march, u"d/m/yy", u"5/3/24", u"5.3.24"},
      {when, u"Short Date", u"12/28/2008", u"28.12.2008"},
      {march, u"short date", u"3/5/2024", u"05.03.2024"},
      {when, u"h:n:s", u"9:5:7", u"9:5:7"},
      {when, u"hh:mm", u"09:05", u"09:05"},  // m after an hour is the minute
      {when, u"yyyy-mm-dd", u"2008-12-28", u"2008-12-28"},
      {when, u"\"Day\" d \\d", u"Day 28 d", u"Day 28 d"},
      {Variant::Date(0.25), u"dd/mm/yyyy hh:nn", u"30/12/1899 06:00", u"30.12.1899 06:00"},
      {Variant::Date(-1.25), u"dd/mm/yyyy hh:nn", u"29/12/1899 06:00", u"29.12.1899 06:00"},
  });
}

TEST(FormatDate, ReadsTextsAndNumbersAsDates) {
  ExpectAll({
      {Variant(u"2008-12-28 09:05:07"), u"dd/mm/yy hh:nn:ss", u"28/12/08 09:05:07",
       u"28.12.08 09:05:07"},
      {Variant(u"12/28/2008"), u"Short Date", u"12/28/2008", nullptr, 13},
      {Variant(u"28.12.2008"), u"Short Date", nullptr, u"28.12.2008", 13},
      {Variant::Double(39810.5), u"dd/mm/yy hh:nn:ss", u"28/12/08 12:00:00", u"28.12.08 12:00:00"},
      {Variant(u"not a date"), u"MMMYY", nullptr, nullptr, 13},
      {Variant::Null(), u"MMMYY", nullptr, nullptr, 94},
      {Variant::Null(), u"Short Date", nullptr, nullptr, 94},
      {Variant::Double(1e10), u"Short Date", nullptr, nullptr, 6},
      // A result set's field is read through its value.
      {testing::ObjectWithValue(Variant::Date(45356.0)), u"MMMYY", u"Mar24", u"Mär24"},
      {testing::ObjectWithValue(Variant::Double(2.345)), u"0.00", u"2.35", u"2,35"},
      {testing::ObjectWithValue(Variant::Null()), u"Short Date", nullptr, nullptr, 94},
      {testing::ObjectWithValue(Variant::Null()), u"0.00", nullptr, nullptr, 94},
  });
}

TEST(FormatDate, UsesTheUsersSeparatorsAndShortDatePattern) {
  Locale locale = testing::GermanLocale();
  locale.timeSeparator = u'.';
  locale.dateSeparator = u'-';
  locale.shortDate = u"yyyy-MM-dd";
  const Variant when = Variant::Date(39810.0 + (9 * 3600 + 5 * 60 + 7) / 86400.0);
  EXPECT_EQ(Format(when, u"dd/mm/yy hh:nn:ss", locale), u"28-12-08 09.05.07");
  EXPECT_EQ(Format(when, u"Short Date", locale), u"2008-12-28");
  EXPECT_EQ(ToText(when, locale), u"2008-12-28 09.05.07");

  const std::pair<const char16_t*, const char16_t*> patterns[] = {
      {u"dd.MM.yy", u"05.03.24"},
      {u"d/M/yyyy", u"5/3/2024"},
      {u"dd-MMM-yyyy", u"05-Mär-2024"},
      {u"d 'de' MM yyyy", u"5 de 03 2024"},
  };
  for (const auto& [pattern, expected] : patterns) {
    locale.shortDate = pattern;
    EXPECT_EQ(ToUtf8(FormatShortDate(45356.0, locale)), ToUtf8(expected)) << ToUtf8(pattern);
  }
}

TEST(Locale, ShortDateOrderFollowsThePattern) {
  const std::pair<const char16_t*, DateOrder> cases[] = {
      {u"M/d/yyyy", DateOrder::MonthDayYear},        {u"dd/MM/yyyy", DateOrder::DayMonthYear},
      {u"dd.MM.yy", DateOrder::DayMonthYear},        {u"yyyy-MM-dd", DateOrder::YearMonthDay},
      {u"d 'of' MMM yyyy", DateOrder::DayMonthYear}, {u"'day' MM/dd/yy", DateOrder::MonthDayYear},
  };
  for (const auto& [pattern, order] : cases) {
    Locale locale;
    locale.shortDate = pattern;
    EXPECT_EQ(locale.ShortDateOrder(), order) << ToUtf8(pattern);
  }
  EXPECT_EQ(EnglishUsLocale().ShortDateOrder(), DateOrder::MonthDayYear);
  EXPECT_EQ(EnglishUsLocale().monthAbbreviations[11], u"Dec");
}

}  // namespace
}  // namespace qm
