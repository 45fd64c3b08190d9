#include "report/values.h"

namespace qm::report {

bool IsOn(const Variant& value, const Locale& locale) {
  return !value.IsNull() && ToBoolean(value, locale);
}

bool IsEmptyText(const Variant& value, const Locale& locale) {
  return ToText(value, locale).empty();
}

}  // namespace qm::report
