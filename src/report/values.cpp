#include "report/values.h"

namespace qm::report {

bool IsOn(const Variant& value, const Locale& locale) {
  return !value.IsNull() && ToBoolean(value, locale);
}

bool IsEmptyText(const Variant& value, const Locale& locale) {
  return ToText(value, locale).empty();
}

data::Field& ColumnReader::Field() {
  if (!field_) field_ = rows_.Fields(name_);
  return *field_;
}

Variant ColumnReader::Read() { return Field().Value(); }

const Text& ColumnReader::ReadText(Text& text, const Locale& locale) {
  Field().TextInto(text, locale);
  return text;
}

}  // namespace qm::report
