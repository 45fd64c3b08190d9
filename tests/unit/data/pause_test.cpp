#include "general_fixture.h"

namespace qm::test {
namespace {

using PauseTest = GeneralTest;

TEST_F(PauseTest, ReturnsOnlyOnceMoreThanTheSecondsHavePassed) {
  platform.clock.step = 0.25;
  const double start = platform.clock.monotonic;
  General::Pause(1.0);
  // Readings 0.25, 0.5, 0.75 and exactly 1.0 all let events run.
  EXPECT_EQ(platform.events.runs, 4);
  EXPECT_GT(platform.clock.monotonic - start, 1.0);
}

TEST_F(PauseTest, TheWallClockDoesNotMatter) {
  platform.clock.step = 0.25;
  platform.clock.now = 39810.0 - 0.5 / 86400;  // half a second before midnight
  // The wall clock jumps back over a day while the pause runs.
  platform.events.onPump = [this] { platform.clock.now -= 1.0; };
  General::Pause(1.0);
  EXPECT_EQ(platform.events.runs, 4);
}

TEST_F(PauseTest, NoPauseRunsNoEvents) {
  platform.clock.step = 0.5;
  General::Pause(0);
  EXPECT_EQ(platform.events.runs, 0);
}

}  // namespace
}  // namespace qm::test
