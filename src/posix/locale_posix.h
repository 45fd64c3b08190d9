// The user's regional settings on POSIX, from the environment's locale:
// LC_TIME for dates, times and month names, LC_NUMERIC for the decimal sign.
#pragma once

#include <string>

#include "platform/clock.h"

namespace qm::posix {

// The short date pattern in the d/M/y notation for a strftime date format
// ("%d.%m.%Y" gives "dd.MM.yyyy").
Text ShortDatePattern(TextView dateFormat);
// The first character other than a letter between two fields of a strftime
// format; `fallback` when there is none.
char16_t FieldSeparator(TextView format, char16_t fallback);

class PosixLocaleSource : public platform::LocaleSource {
 public:
  // Reads the environment once: a process's locale does not change while it
  // runs.
  PosixLocaleSource();

  Locale Current() override { return locale_; }

 private:
  Locale locale_;
};

}  // namespace qm::posix
