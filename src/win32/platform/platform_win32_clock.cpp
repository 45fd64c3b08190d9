
/*
 * Reads the time, a steady counter and the user's regional settings from Windows. Locale settings
 * go through one text helper that gives empty text on failure, so each field keeps its built-in
 * default unless the user has a value.
 */
#include <string>

#include "win32/platform/platform_win32.h"

namespace qm::win32 {

namespace {

Text LocaleText(LCTYPE item) {
  wchar_t buffer[128] = {};
  int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, item, buffer, 128);
  // The length counts the NUL: 0 is a failed call and 1 an empty setting.
  if (length <= 1) return {};
  return Text(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(length - 1));
}

// A separator setting's first character, or the default when the user has
// none.
char16_t LocaleCharacter(LCTYPE item, char16_t fallback) {
  const Text text = LocaleText(item);
  return text.empty() ? fallback : text.front();
}

}  // namespace

double Win32Clock::Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  double date = 0;
  // Days since 30 December 1899 with the time as the fraction, so 1.5 is noon on the 31st.
  SystemTimeToVariantTime(&now, &date);
  return date;
}

double Win32Clock::MonotonicSeconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  // Ticks over ticks per second: 25,000,000 at 10,000,000 is 2.5. Only differences between two
  // readings mean anything.
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

Locale Win32LocaleSource::Current() {
  Locale locale;
  locale.dateSeparator = LocaleCharacter(LOCALE_SDATE, locale.dateSeparator);
  locale.timeSeparator = LocaleCharacter(LOCALE_STIME, locale.timeSeparator);
  locale.decimalSign = LocaleCharacter(LOCALE_SDECIMAL, locale.decimalSign);
  if (Text pattern = LocaleText(LOCALE_SSHORTDATE); !pattern.empty()) locale.shortDate = pattern;
  for (int month = 0; month < 12; ++month) {
    // The twelve month constants are consecutive, so month 0 is January.
    Text name = LocaleText(static_cast<LCTYPE>(LOCALE_SABBREVMONTHNAME1 + month));
    if (!name.empty()) locale.monthAbbreviations[static_cast<size_t>(month)] = name;
  }
  return locale;
}

}  // namespace qm::win32
