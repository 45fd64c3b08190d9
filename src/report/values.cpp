#include "report/values.h"

#include "platform/platform.h"

namespace qm::report {

bool IsOn(const Variant& value) {
  return !value.IsNull() && ToBoolean(value, platform::UserLocale());
}

bool IsEmptyText(const Variant& value) { return AsText(value).empty(); }

Text AsText(const Variant& value) { return ToText(value, platform::UserLocale()); }

}  // namespace qm::report
