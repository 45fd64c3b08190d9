/*
 * Picks a locale name from the environment and turns it into a locale object that is freed with
 * its owner. A variable set to an empty string counts as unset, so the search moves on.
 */
#include "posix/environment_locale.h"

#include <cstdlib>
#include <new>

namespace qm::posix {

namespace {
const char* NonEmpty(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : nullptr;
}
}  // namespace

std::string EnvironmentLocaleName(const char* categoryVariable) {
  for (const char* variable : {"LC_ALL", categoryVariable, "LANG"})
    if (const char* value = NonEmpty(variable)) return value;
  return "C";
}

LocaleHandle::LocaleHandle(int mask, const std::string& name)
    : locale_(::newlocale(mask, name.c_str(), static_cast<locale_t>(0))) {
  if (locale_ == static_cast<locale_t>(0))
    locale_ = ::newlocale(mask, "C", static_cast<locale_t>(0));
  // From here on the handle is non-zero, so the destructor always has a real locale to free; a
  // throw here means the destructor does not run.
  if (locale_ == static_cast<locale_t>(0)) throw std::bad_alloc();
}

LocaleHandle::~LocaleHandle() { ::freelocale(locale_); }

}  // namespace qm::posix
