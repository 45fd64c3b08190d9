// The two regional settings the core tests run in, built by hand so that no
// system locale is needed, and a way to read the number of a failure.
#pragma once

#include <cstdint>

#include "core/error.h"
#include "core/locale.h"

namespace qm::testing {

// Month first, "/" and ":", "." decimals.
inline Locale UsLocale() { return EnglishUsLocale(); }

// Day first with "." between the parts, "," decimals, German month names.
inline Locale GermanLocale() {
  Locale locale;
  locale.dateSeparator = u'.';
  locale.timeSeparator = u':';
  locale.decimalSign = u',';
  locale.shortDate = u"dd.MM.yyyy";
  locale.monthAbbreviations = {u"Jan", u"Feb", u"Mär", u"Apr", u"Mai", u"Jun",
                               u"Jul", u"Aug", u"Sep", u"Okt", u"Nov", u"Dez"};
  return locale;
}

// The run-time error number `action` fails with, or 0 when it succeeds.
template <typename Action>
int32_t ErrorNumberOf(Action&& action) {
  try {
    action();
  } catch (const RunTimeError& error) {
    return error.Number();
  }
  return 0;
}

}  // namespace qm::testing
