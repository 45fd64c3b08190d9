// Variant conversion and formatting: a value of any type, made from the
// input, converted to each type the runtime converts to and formatted with
// a pattern from the input, under a locale from the input. Each step gives a
// value or a RunTimeError, never a fault.
#include "core/variant.h"

#include <cstring>

#include "core/error.h"
#include "core/format.h"
#include "core/locale.h"
#include "fuzz_support.h"

namespace {

using qm::Variant;

// Any bit pattern can come out, infinities and NaN included. Fewer than eight bytes are filled up
// with zeros.
double DoubleOf(std::string_view bytes) {
  double value = 0;
  std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
  return value;
}

int64_t IntegerOf(std::string_view bytes) {
  int64_t value = 0;
  std::memcpy(&value, bytes.data(), std::min(bytes.size(), sizeof value));
  return value;
}

// Picks the type by kind % 10, with 9 falling to the boolean. Narrower integers keep the low bits:
// 65537 as an Integer becomes 1.
Variant ValueOf(uint8_t kind, std::string_view bytes) {
  switch (kind % 10) {
    case 0:
      return Variant::Null();
    case 1:
      return Variant(qm::FromUtf8(bytes));
    case 2:
      return Variant(qm::fuzz::Units(bytes));
    case 3:
      return Variant::Double(DoubleOf(bytes));
    case 4:
      return Variant::Date(DoubleOf(bytes));
    case 5:
      return Variant::Single(static_cast<float>(DoubleOf(bytes)));
    case 6:
      return Variant::Long(static_cast<int32_t>(IntegerOf(bytes)));
    case 7:
      return Variant::Integer(static_cast<int16_t>(IntegerOf(bytes)));
    case 8:
      return Variant::Money(qm::Currency{IntegerOf(bytes)});
    default:
      return Variant(IntegerOf(bytes) % 2 != 0);
  }
}

// The low four bits of the first byte each switch one change on, and further input is read only
// for the bits set. A choice of 6 (2 + 4) reads a part for the short date, then a byte for the
// date separator, and leaves the decimal sign alone.
qm::Locale LocaleOf(qm::fuzz::FuzzInput& input) {
  qm::Locale locale;
  uint8_t choice = input.Byte();
  // This set comes first so that the later bits can still replace its parts.
  if (choice & 1) {
    locale.dateSeparator = u'.';
    locale.decimalSign = u',';
    locale.shortDate = u"dd.MM.yyyy";
  }
  if (choice & 2) locale.shortDate = qm::FromUtf8(input.Part());
  if (choice & 4) locale.dateSeparator = static_cast<char16_t>(input.Byte());
  if (choice & 8) locale.decimalSign = static_cast<char16_t>(input.Byte());
  return locale;
}

// Catches the error of one step only, so the conversions after a failed one still run.
template <typename Step>
void Try(Step step) {
  try {
    step();
  } catch (const qm::RunTimeError&) {
  }
}

}  // namespace

// The order of reading is locale, kind, pattern, then all the rest as the value; changing it gives
// saved inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qm::fuzz::FuzzInput input(data, size);
  qm::Locale locale = LocaleOf(input);
  uint8_t kind = input.Byte();
  qm::Text pattern = qm::FromUtf8(input.Part());
  Variant value = ValueOf(kind, input.Rest());
  Try([&] { qm::ToText(value, locale); });
  Try([&] { qm::ToDate(value, locale); });
  Try([&] { qm::ToDouble(value, locale); });
  Try([&] { qm::ToInteger(value, locale); });
  Try([&] { qm::ToBoolean(value, locale); });
  Try([&] { qm::Format(value, pattern, locale); });
  Try([&] { qm::Format(value, u"Short Date", locale); });
  Try([&] { qm::FormatFixed(qm::ToDouble(value, locale), static_cast<int>(kind % 20), locale); });
  Try([&] { qm::FormatShortDate(qm::ToDate(value, locale), locale); });
  return 0;
}
