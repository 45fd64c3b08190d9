// The clock and the user's regional settings.
#pragma once

#include "core/locale.h"

namespace qm::platform {

class Clock {
 public:
  virtual ~Clock() = default;

  // Local date and time as an OLE date.
  virtual double Now() = 0;
  // Seconds on a clock that never goes back (not the wall clock).
  virtual double MonotonicSeconds() = 0;
};

class LocaleSource {
 public:
  virtual ~LocaleSource() = default;

  virtual Locale Current() = 0;
};

}  // namespace qm::platform
