// How the report reads database values as switches and texts.
#pragma once

#include <memory>

#include "core/variant.h"
#include "data/dbengine.h"

namespace qm::report {

// A switch is on when it is true (non-zero); a Null switch is off.
bool IsOn(const Variant& value, const Locale& locale);

// A text column is empty when it is Null or the empty string; blanks are
// text.
bool IsEmptyText(const Variant& value, const Locale& locale);

// One column of a result, found by name at its first read and kept: its
// field reads whichever row is current. A read fails as a read by name
// does (no such column, no current row).
class ColumnReader {
 public:
  ColumnReader(data::Recordset& rows, const char16_t* name) : rows_(rows), name_(name) {}
  Variant Read();
  // The value as ToText gives it, into `text` (its buffer reused, so that
  // a column read row after row keeps one); returns `text`.
  const Text& ReadText(Text& text, const Locale& locale);

 private:
  data::Field& Field();

  data::Recordset& rows_;
  Text name_;
  std::shared_ptr<data::Field> field_;
};

}  // namespace qm::report
