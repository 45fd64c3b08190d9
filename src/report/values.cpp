#include "report/values.h"

namespace qm::report {

bool IsOn(const Variant& value, const Locale& locale) {
  return !value.IsNull() && ToBoolean(value, locale);
}

bool IsEmptyText(const Variant& value, const Locale& locale) {
  return ToText(value, locale).empty();
}

Variant ColumnReader::Read() {
  if (!field_) field_ = rows_.Fields(name_);
  return field_->Value();
}

}  // namespace qm::report
