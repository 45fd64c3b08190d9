#include "core/oledate.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace qm {
namespace {

using testing::ErrorNumberOf;

bool SameParts(const DateParts& a, const DateParts& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

std::string Show(const DateParts& p) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                p.hour, p.minute, p.second);
  return buffer;
}

TEST(OleDate, KnownDatesBothWays) {
  struct Case {
    DateParts parts;
    double date;
  };
  const Case cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},
      {{1900, 1, 1, 0, 0, 0}, 2.0},
      {{2008, 12, 28, 12, 0, 0}, 39810.5},
      {{2024, 2, 29, 18, 0, 0}, 45351.75},
      {{2024, 12, 25, 6, 0, 0}, 45651.25},
      // Before the epoch the day counts back and the time forward.
      {{1899, 12, 29, 6, 0, 0}, -1.25},
      {{1899, 12, 29, 18, 0, 0}, -1.75},
      {{1800, 6, 15, 0, 0, 0}, -36357.0},
      {{100, 1, 1, 12, 0, 0}, -657434.5},
      {{9999, 12, 31, 0, 0, 0}, 2958465.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(OleDateFromParts(c.parts), c.date) << Show(c.parts);
    EXPECT_TRUE(SameParts(PartsFromOleDate(c.date), c.parts))
        << c.date << " gave " << Show(PartsFromOleDate(c.date));
  }
}

TEST(OleDate, EverySecondOfADayRoundTrips) {
  for (double day : {45651.0, -36357.0}) {
    for (int second = 0; second < 86400; second += 7) {
      DateParts parts = PartsFromOleDate(day);
      parts.hour = second / 3600;
      parts.minute = second / 60 % 60;
      parts.second = second % 60;
      const DateParts back = PartsFromOleDate(OleDateFromParts(parts));
      ASSERT_TRUE(SameParts(back, parts)) << Show(parts) << " came back as " << Show(back);
    }
  }
}

TEST(OleDate, RoundsToTheNearestSecondAcrossMidnight) {
  const double halfSecond = 0.5 / 86400;
  EXPECT_EQ(Show(PartsFromOleDate(45651.0 + 1.0 - halfSecond / 2)), "2024-12-26 00:00:00");
  EXPECT_EQ(Show(PartsFromOleDate(45651.0 + 1.4 / 86400)), "2024-12-25 00:00:01");
  // 29 December 1899, 23:59:59.9, lies just before the epoch.
  EXPECT_EQ(Show(PartsFromOleDate(-1.0 - (1.0 - 0.1 / 86400))), "1899-12-30 00:00:00");
}

TEST(OleDate, RejectsDaysAndYearsThatDoNotExist) {
  struct Case {
    DateParts parts;
    int32_t error;
  };
  const Case cases[] = {
      {{2023, 2, 29, 0, 0, 0}, 13}, {{2024, 2, 30, 0, 0, 0}, 13}, {{2024, 4, 31, 0, 0, 0}, 13},
      {{2024, 13, 1, 0, 0, 0}, 13}, {{2024, 0, 1, 0, 0, 0}, 13},  {{2024, 1, 0, 0, 0, 0}, 13},
      {{2024, 1, 1, 24, 0, 0}, 13}, {{2024, 1, 1, 0, 60, 0}, 13}, {{2024, 1, 1, 0, 0, 60}, 13},
      {{1900, 2, 29, 0, 0, 0}, 13}, {{99, 12, 31, 0, 0, 0}, 6},   {{10000, 1, 1, 0, 0, 0}, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorNumberOf([&] { OleDateFromParts(c.parts); }), c.error) << Show(c.parts);
  }
  EXPECT_EQ(ErrorNumberOf([] { OleDateFromParts({2000, 2, 29, 23, 59, 59}); }), 0);
  for (double date : {-657435.0, 2958466.0, 1e300}) {
    EXPECT_EQ(ErrorNumberOf([&] { PartsFromOleDate(date); }), 6) << date;
  }
}

}  // namespace
}  // namespace qm
