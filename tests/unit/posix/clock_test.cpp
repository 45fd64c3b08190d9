/*
 * Compares the clock's local date and time with what the system reports, field by field, and
 * checks that its monotonic reading does not fall over 1000 successive calls.
 */
#include <gtest/gtest.h>
#include <time.h>

#include "core/oledate.h"
#include "posix/clock_posix.h"

namespace qm::posix {
namespace {

TEST(PosixClockTest, NowIsTheLocalDateAndTime) {
  PosixClock clock;
  // Read the system between two readings of the clock; retry when a second
  // boundary fell between them.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const double before = clock.Now();
    const time_t seconds = ::time(nullptr);
    const double after = clock.Now();
    // Two equal readings show that no tick of the clock came between them, so the system time
    // taken in the middle belongs to the same second.
    if (before != after) continue;
    tm local{};
    ::localtime_r(&seconds, &local);
    const DateParts parts = PartsFromOleDate(before);
    // A tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
    EXPECT_EQ(parts.year, local.tm_year + 1900);
    EXPECT_EQ(parts.month, local.tm_mon + 1);
    EXPECT_EQ(parts.day, local.tm_mday);
    EXPECT_EQ(parts.hour, local.tm_hour);
    EXPECT_EQ(parts.minute, local.tm_min);
    EXPECT_EQ(parts.second, local.tm_sec);
    return;
  }
  FAIL() << "the clock kept changing its second";
}

TEST(PosixClockTest, TheMonotonicClockNeverGoesBack) {
  PosixClock clock;
  double previous = clock.MonotonicSeconds();
  for (int i = 0; i < 1000; ++i) {
    const double now = clock.MonotonicSeconds();
    EXPECT_GE(now, previous);
    previous = now;
  }
}

}  // namespace
}  // namespace qm::posix
