#include "data/general.h"
#include "platform/platform.h"

namespace qm::General {

// The monotonic clock: a wall clock that jumps (midnight, a time zone
// change, an adjustment) neither ends the wait early nor stretches it.
void Pause(double seconds) {
  const double start = platform::Time().MonotonicSeconds();
  while (platform::Time().MonotonicSeconds() - start <= seconds) platform::Events().RunPending();
}

}  // namespace qm::General
