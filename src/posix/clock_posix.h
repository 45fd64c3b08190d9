// The system clock on POSIX.
#pragma once

#include "platform/clock.h"

namespace qm::posix {

class PosixClock : public platform::Clock {
 public:
  double Now() override;
  double MonotonicSeconds() override;
};

}  // namespace qm::posix
