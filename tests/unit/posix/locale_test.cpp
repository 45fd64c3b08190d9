/*
 * Covers two steps of finding the regional settings: turning strftime formats into date patterns
 * and separators, and reading a complete locale from the environment variables. The locale tests
 * first clear the variables that could name a locale, then set their own, so the settings of the
 * machine do not leak in. They need the en_US, en_GB and de_DE UTF-8 locales installed, since an
 * unknown one yields the values of the C locale.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "environment_test.h"
#include "posix/locale_posix.h"

namespace qm::posix {
namespace {

TEST(ShortDatePatternTest, ConvertsStrftimeFormats) {
  struct Case {
    Text format;
    Text pattern;
    char16_t separator;
  } const cases[] = {
      {u"%d/%m/%y", u"dd/MM/yy", u'/'},
      {u"%m/%d/%Y", u"MM/dd/yyyy", u'/'},
      {u"%d.%m.%Y", u"dd.MM.yyyy", u'.'},
      {u"%F", u"yyyy-MM-dd", u'-'},
      {u"%Y-%m-%d", u"yyyy-MM-dd", u'-'},
      {u"%D", u"MM/dd/yy", u'/'},
      {u"%e.%-m.%Y", u"d.M.yyyy", u'.'},
      {u"%Od/%Om/%Ey", u"dd/MM/yy", u'/'},
      {u"%Y. %m. %d.", u"yyyy. MM. dd.", u'.'},
      {u"%A", u"MM/dd/yy", u'/'},  // no field a short date can hold
  };
  // The slash passed as second argument is also the fallback, as the %A row shows, where no
  // separator can be found. The rows expecting a dot or a hyphen prove that it was taken from the
  // format.
  for (const auto& c : cases) {
    EXPECT_EQ(ShortDatePattern(c.format), c.pattern) << ToUtf8(c.format);
    EXPECT_EQ(FieldSeparator(c.format, u'/'), c.separator) << ToUtf8(c.format);
  }
}

// The second argument comes back when no separator is found. A question mark, which none of these
// formats contains, tells a found colon from the fallback; the dotted format gets a colon as
// fallback for the same reason.
TEST(FieldSeparatorTest, FindsTheTimeSeparator) {
  EXPECT_EQ(FieldSeparator(u"%T", u'?'), u':');
  EXPECT_EQ(FieldSeparator(u"%I:%M:%S %p", u'?'), u':');
  EXPECT_EQ(FieldSeparator(u"%Hh%M", u'?'), u'?');  // a letter is no separator
  EXPECT_EQ(FieldSeparator(u"%H.%M.%S", u':'), u'.');
  EXPECT_EQ(FieldSeparator(u"at %H", u':'), u':');  // text before the first field
}

// One environment and the settings it must produce. Variables left out of the map are unset during
// the test, not inherited.
struct LocaleCase {
  std::map<std::string, std::string> environment;
  Text shortDate;
  char16_t dateSeparator;
  char16_t timeSeparator;
  char16_t decimalSign;
  Text march;
  Text december;
};

class PosixLocaleSourceTest : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(PosixLocaleSourceTest, ReadsTheEnvironmentsLocale) {
  const LocaleCase& c = GetParam();
  ScopedEnvironment environment;
  // Must come before the locale is read. The old values return when the ScopedEnvironment object
  // is destroyed, also after a failed expectation.
  environment.OnlyLocale(c.environment);
  const Locale locale = PosixLocaleSource().Current();
  EXPECT_EQ(locale.shortDate, c.shortDate);
  EXPECT_EQ(locale.dateSeparator, c.dateSeparator);
  EXPECT_EQ(locale.timeSeparator, c.timeSeparator);
  EXPECT_EQ(locale.decimalSign, c.decimalSign);
  // Months count from 0, so 2 is March and 11 is December, two names that differ between English
  // and German.
  EXPECT_EQ(locale.monthAbbreviations[2], c.march);
  EXPECT_EQ(locale.monthAbbreviations[11], c.december);
}

// Mixed environments show that each category is resolved by itself: LANG en_US with LC_NUMERIC
// de_DE keeps the date as MM/dd/yyyy but takes the comma as decimal sign.
INSTANTIATE_TEST_SUITE_P(
    Environments, PosixLocaleSourceTest,
    ::testing::Values(
        LocaleCase{{{"LC_ALL", "en_US.UTF-8"}}, u"MM/dd/yyyy", u'/', u':', u'.', u"Mar", u"Dec"},
        LocaleCase{{{"LC_ALL", "de_DE.UTF-8"}}, u"dd.MM.yyyy", u'.', u':', u',', u"Mär", u"Dez"},
        LocaleCase{{{"LANG", "en_GB.UTF-8"}}, u"dd/MM/yy", u'/', u':', u'.', u"Mar", u"Dec"},
        // LC_ALL overrides the categories, the categories override LANG.
        LocaleCase{{{"LC_ALL", "de_DE.UTF-8"}, {"LC_TIME", "en_US.UTF-8"}},
                   u"dd.MM.yyyy",
                   u'.',
                   u':',
                   u',',
                   u"Mär",
                   u"Dez"},
        LocaleCase{{{"LANG", "de_DE.UTF-8"}, {"LC_TIME", "en_US.UTF-8"}},
                   u"MM/dd/yyyy",
                   u'/',
                   u':',
                   u',',
                   u"Mar",
                   u"Dec"},
        LocaleCase{{{"LANG", "en_US.UTF-8"}, {"LC_NUMERIC", "de_DE.UTF-8"}},
                   u"MM/dd/yyyy",
                   u'/',
                   u':',
                   u',',
                   u"Mar",
                   u"Dec"},
        // A locale that is not installed, and none at all, give the C locale.
        LocaleCase{{{"LC_ALL", "xx_XX.UTF-8"}}, u"MM/dd/yy", u'/', u':', u'.', u"Mar", u"Dec"},
        LocaleCase{{}, u"MM/dd/yy", u'/', u':', u'.', u"Mar", u"Dec"}));

// The cases above look at two months only; comparing the whole array also catches a shifted or
// missing name.
TEST(PosixLocaleMonthsTest, GermanNamesOfTheWholeYear) {
  ScopedEnvironment environment;
  environment.OnlyLocale({{"LC_ALL", "de_DE.UTF-8"}});
  const std::array<Text, 12> german = {u"Jan", u"Feb", u"Mär", u"Apr", u"Mai", u"Jun",
                                       u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"};
  EXPECT_EQ(PosixLocaleSource().Current().monthAbbreviations, german);
}

}  // namespace
}  // namespace qm::posix
