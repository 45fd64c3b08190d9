#include <gtest/gtest.h>

#include "core/error.h"
#include "data/general.h"

namespace qm {
namespace {

struct SqlCase {
  const char* name;
  Text sql;
  Text prepared;
};

class PrepareSqlTest : public ::testing::TestWithParam<SqlCase> {};

TEST_P(PrepareSqlTest, PreparesInPlace) {
  const SqlCase& c = GetParam();
  Text sql = c.sql;
  const Text result = General::PrepareSql(sql);
  EXPECT_EQ(ToUtf8(sql), ToUtf8(c.prepared));
  EXPECT_EQ(result, sql);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrepareSqlTest,
    ::testing::Values(
        SqlCase{"WordsBecomeNumbers", u"select * from property where bTax = true and x = false",
                u"select * from property where bTax = -1 and x = 0"},
        SqlCase{"CapitalWordsStay", u"where bTax = True or x = FALSE or y = TRUE",
                u"where bTax = True or x = FALSE or y = TRUE"},
        SqlCase{"WordsInsideValuesAndWords", u"where note = 'untrue' and c = falsehood",
                u"where note = 'un-1' and c = 0hood"},
        SqlCase{"EvenCountStaysEvenWithStrays", u"where a = 'it's' or b = 'O'Brien'",
                u"where a = 'it's' or b = 'O'Brien'"},
        SqlCase{"NoApostrophes", u"select * from owner", u"select * from owner"},
        SqlCase{"StrayBeforeAnd", u"select * from owner where name = 'O'Brien' and id = 1",
                u"select * from owner where name = 'O''Brien' and id = 1"},
        SqlCase{"StrayBeforeUpperCaseAnd", u"where name = 'O'Brien' AND id = 1",
                u"where name = 'O''Brien' AND id = 1"},
        // Only three characters are looked at: "='O" still holds the "=".
        SqlCase{"NoBlankAfterEquals", u"where name='O'Brien' and id = 1",
                u"where name='O'Brien' and id = 1"},
        SqlCase{"TwoBlanksThenAn", u"where name = 'O'Brien'  and id = 1",
                u"where name = 'O''Brien'  and id = 1"},
        SqlCase{"BeforeOr", u"where name <> 'O'Brien' or id > 1",
                u"where name <> 'O''Brien' or id > 1"},
        SqlCase{"ValueListDoublesEverything", u"where name in ('O'Brien','Smith')",
                u"where name in (''O''Brien'',''Smith'')"},
        SqlCase{"LikeAndLastCharacter", u"where a like 'O'Brien'", u"where a like 'O''Brien'"},
        SqlCase{"UpperCaseLike", u"WHERE A LIKE 'O'Brien'", u"WHERE A LIKE 'O''Brien'"},
        SqlCase{"LastCharacterAlone", u"order by name'", u"order by name'"},
        SqlCase{"BeforeOrderBy", u"where name = 'O'Brien' order by name",
                u"where name = 'O''Brien' order by name"},
        SqlCase{"BeforeUpperCaseOrderBy", u"where name = 'O'Brien' ORDER BY name",
                u"where name = 'O''Brien' ORDER BY name"},
        // Exactly four characters after it: the closing test is skipped.
        SqlCase{"FourCharactersAfter", u"select a' and", u"select a'' and"},
        SqlCase{"FiveCharactersAfter", u"select a' and ", u"select a' and "},
        SqlCase{"FirstCharacter", u"'abc", u"''abc"},
        SqlCase{"SecondCharacterAfterEquals", u"='abc", u"='abc"},
        SqlCase{"LengthOne", u"'", u"'"}),
    [](const ::testing::TestParamInfo<SqlCase>& param) { return param.param.name; });

int OverflowOf(Text sql) {
  try {
    General::PrepareSql(sql);
  } catch (const RunTimeError& error) {
    return error.Number();
  }
  return 0;
}

TEST(PrepareSqlLimitsTest, PositionsPast32767Overflow) {
  // The last of 32,767 characters is still a position.
  Text atLimit = Text(32766, u'x') + u"'";
  EXPECT_EQ(OverflowOf(atLimit), 0);
  EXPECT_EQ(OverflowOf(Text(32767, u'x') + u"'"), 6);
  // Even counts are counted, and counting reads positions too.
  EXPECT_EQ(OverflowOf(u"'" + Text(32767, u'x') + u"'"), 6);
  // Two doubled apostrophes push the last one past the limit.
  EXPECT_EQ(OverflowOf(u"a'b'c" + Text(32761, u'x') + u"'"), 6);
  // A long text whose apostrophes all lie early is fine.
  Text longTail = u"where name = 'O'Brien' and x = 1" + Text(40000, u' ');
  EXPECT_EQ(OverflowOf(longTail), 0);
  General::PrepareSql(longTail);
  EXPECT_EQ(longTail.substr(0, 33), u"where name = 'O''Brien' and x = 1");
}

}  // namespace
}  // namespace qm
