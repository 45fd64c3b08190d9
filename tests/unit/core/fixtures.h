// What the core tests share: the two regional settings they run in, built by
// hand so that no system locale is needed; a way to read the number of a
// failure; an object with a default value.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/error.h"
#include "core/locale.h"
#include "core/object.h"
#include "core/variant.h"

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

// An object whose default member gives a fixed value, as a result set's
// field gives its column value.
class ValueObject : public Object {
 public:
  explicit ValueObject(Variant value) : value_(std::move(value)) {}
  Variant DefaultValue() const override { return value_; }

 private:
  Variant value_;
};

inline Variant ObjectWithValue(Variant value) {
  return Variant::Object(std::make_shared<ValueObject>(std::move(value)));
}

}  // namespace qm::testing
