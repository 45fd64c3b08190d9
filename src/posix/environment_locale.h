// The user's locale as the environment names it, category by category, the
// way setlocale(category, "") reads it: LC_ALL first, then the category's
// own variable, then LANG.
#pragma once

#include <locale.h>

#include <string>

namespace qm::posix {

// The locale name for the category ("LC_TIME", "LC_NUMERIC", "LC_CTYPE");
// "C" when the environment names none.
std::string EnvironmentLocaleName(const char* categoryVariable);

// A locale object for the categories in `mask`, made from `name`; the C
// locale's when no locale of that name is installed.
class LocaleHandle {
 public:
  LocaleHandle(int mask, const std::string& name);
  ~LocaleHandle();
  LocaleHandle(const LocaleHandle&) = delete;
  LocaleHandle& operator=(const LocaleHandle&) = delete;

  locale_t get() const { return locale_; }

 private:
  locale_t locale_;
};

}  // namespace qm::posix
