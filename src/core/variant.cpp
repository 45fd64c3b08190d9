#include "core/variant.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/format.h"
#include "core/oledate.h"
#include "core/parse.h"

namespace qm {
namespace {

// An object whose default value is again an object is read again; a chain
// this long is a cycle rather than a value.
constexpr int kMaxDefaultValueDepth = 16;

// Raw access to a value of another type is a type mismatch, not undefined.
template <typename T, typename Storage>
const T& Get(const Storage& storage) {
  const T* value = std::get_if<T>(&storage);
  if (!value) throw RuntimeError(err::kTypeMismatch);
  return *value;
}

// The value an object stands for: its default member, read until it is not
// an object.
Variant Resolve(const Variant& value) {
  Variant current = value;
  for (int depth = 0; current.Type() == VarType::Object; ++depth) {
    const auto& object = current.ObjectValue();
    if (!object) throw RuntimeError(err::kObjectNotSet);
    if (depth == kMaxDefaultValueDepth) throw RuntimeError(err::kTypeMismatch);
    current = object->DefaultValue();
  }
  return current;
}

// The value itself, or the value an object stands for, held in `held`: a
// text is not copied to be read.
const Variant& Resolved(const Variant& value, Variant& held) {
  if (value.Type() != VarType::Object) return value;
  held = Resolve(value);
  return held;
}

// 96-bit magnitude of a Decimal as three 32-bit limbs, most significant first.
std::string DecimalDigits(const Decimal& value) {
  uint32_t limbs[3] = {value.hi, static_cast<uint32_t>(value.lo >> 32),
                       static_cast<uint32_t>(value.lo)};
  std::string digits;
  while (limbs[0] || limbs[1] || limbs[2]) {
    uint64_t remainder = 0;
    for (uint32_t& limb : limbs) {
      const uint64_t current = (remainder << 32) | limb;
      limb = static_cast<uint32_t>(current / 10);
      remainder = current % 10;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + remainder));
  }
  return digits.empty() ? "0" : digits;
}

// Digits with `scale` of them after the point, trailing fraction zeros
// dropped: "12345", 2 gives "123.45", "1200", 3 gives "1.2".
std::string PlaceDecimalPoint(std::string digits, unsigned scale) {
  if (scale == 0) return digits;
  if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
  digits.insert(digits.size() - scale, 1, '.');
  while (digits.back() == '0') digits.pop_back();
  if (digits.back() == '.') digits.pop_back();
  return digits;
}

Text WithDecimalSign(std::string_view ascii, const Locale& locale) {
  Text out;
  for (char c : ascii) {
    if (c == '.') {
      out += locale.decimalSign;
    } else {
      out += static_cast<char16_t>(c == 'e' ? 'E' : c);
    }
  }
  return out;
}

// The runtime's general number form: at most `digits` significant digits,
// no trailing zeros, exponent form for very large and very small values.
Text GeneralNumber(double value, int digits, const Locale& locale) {
  if (value == 0) return u"0";  // also -0
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
  return WithDecimalSign(std::string_view(buffer, result.ptr - buffer), locale);
}

Text TimeText(const DateParts& parts, const Locale& locale) {
  auto two = [](int n) {
    return Text{static_cast<char16_t>(u'0' + n / 10), static_cast<char16_t>(u'0' + n % 10)};
  };
  return two(parts.hour) + locale.timeSeparator + two(parts.minute) + locale.timeSeparator +
         two(parts.second);
}

Text DateText(double date, const Locale& locale) {
  const DateParts parts = PartsFromOleDate(date);
  const bool hasTime = parts.hour || parts.minute || parts.second;
  const bool hasDate = !(parts.year == 1899 && parts.month == 12 && parts.day == 30);
  if (!hasDate && hasTime) return TimeText(parts, locale);
  Text text = FormatShortDate(date, locale);
  if (hasTime) text += u' ' + TimeText(parts, locale);
  return text;
}

// The words the runtime reads as Booleans: "True" and "False" in any case,
// blanks around them allowed.
std::optional<bool> BooleanWord(const Text& text) {
  const TextView word = parse::TrimBlanks(text);
  if (EqualsNoCase(word, u"True")) return true;
  if (EqualsNoCase(word, u"False")) return false;
  return std::nullopt;
}

double TextToDouble(const Text& text, const Locale& locale) {
  const auto number = parse::Number(text, locale);
  if (!number) throw RuntimeError(err::kTypeMismatch);
  if (!std::isfinite(*number)) throw RuntimeError(err::kOverflow);
  return *number;
}

}  // namespace

double Decimal::ToDouble() const {
  const std::string text = PlaceDecimalPoint(DecimalDigits(*this), scale);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return negative ? -value : value;
}

Variant::Variant(bool value) : type_(VarType::Boolean), storage_(value) {}
Variant::Variant(Text value) : type_(VarType::String), storage_(std::move(value)) {}

Variant Variant::Null() { return Variant(VarType::Null, std::monostate{}); }
Variant Variant::Byte(uint8_t value) { return Variant(VarType::Byte, int64_t{value}); }
Variant Variant::Integer(int16_t value) { return Variant(VarType::Integer, int64_t{value}); }
Variant Variant::Long(int32_t value) { return Variant(VarType::Long, int64_t{value}); }
Variant Variant::Single(float value) { return Variant(VarType::Single, double{value}); }
Variant Variant::Double(double value) { return Variant(VarType::Double, value); }
Variant Variant::Money(Currency value) { return Variant(VarType::Currency, value); }
Variant Variant::Dec(Decimal value) { return Variant(VarType::Decimal, value); }
Variant Variant::Date(double oleDate) { return Variant(VarType::Date, oleDate); }
Variant Variant::Object(std::shared_ptr<qm::Object> object) {
  return Variant(VarType::Object, std::move(object));
}
Variant Variant::Error(int32_t scode) { return Variant(VarType::Error, int64_t{scode}); }
Variant Variant::Array(VariantArray array) {
  return Variant(VarType::Array, std::make_shared<const VariantArray>(std::move(array)));
}

bool Variant::IsNumeric() const {
  switch (type_) {
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Decimal:
      return true;
    default:
      return false;
  }
}

bool Variant::BoolValue() const { return Get<bool>(storage_); }
int64_t Variant::IntegerValue() const { return Get<int64_t>(storage_); }
double Variant::FloatValue() const { return Get<double>(storage_); }
Currency Variant::CurrencyValue() const { return Get<Currency>(storage_); }
const Decimal& Variant::DecimalValue() const { return Get<Decimal>(storage_); }
const Text& Variant::StringValue() const { return Get<Text>(storage_); }
Text Variant::TakeStringValue() {
  Text* text = std::get_if<Text>(&storage_);
  if (!text) throw RuntimeError(err::kTypeMismatch);
  Text taken = std::move(*text);
  *this = Variant();
  return taken;
}
const std::shared_ptr<qm::Object>& Variant::ObjectValue() const {
  return Get<std::shared_ptr<qm::Object>>(storage_);
}
const VariantArray& Variant::ArrayValue() const {
  return *Get<std::shared_ptr<const VariantArray>>(storage_);
}

Text ToText(Variant&& value, const Locale& locale) {
  if (value.Type() == VarType::String) return value.TakeStringValue();
  return ToText(static_cast<const Variant&>(value), locale);
}

Text ToText(const Variant& input, const Locale& locale) {
  Variant held;
  const Variant& value = Resolved(input, held);
  switch (value.Type()) {
    case VarType::Empty:
    case VarType::Null:
      return u"";
    case VarType::Boolean:
      return value.BoolValue() ? u"True" : u"False";
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
      return DecimalText(value.IntegerValue());
    case VarType::Single:
      return GeneralNumber(value.FloatValue(), 7, locale);
    case VarType::Double:
      return GeneralNumber(value.FloatValue(), 15, locale);
    case VarType::Currency: {
      const int64_t scaled = value.CurrencyValue().scaled;
      // The magnitude as unsigned, so that the most negative amount has one.
      const uint64_t magnitude =
          scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
      const std::string text = PlaceDecimalPoint(std::to_string(magnitude), 4);
      return WithDecimalSign(scaled < 0 ? "-" + text : text, locale);
    }
    case VarType::Decimal: {
      const Decimal& decimal = value.DecimalValue();
      const std::string text = PlaceDecimalPoint(DecimalDigits(decimal), decimal.scale);
      const bool negative = decimal.negative && text != "0";
      return WithDecimalSign(negative ? "-" + text : text, locale);
    }
    case VarType::Date:
      return DateText(value.FloatValue(), locale);
    case VarType::String:
      return value.StringValue();
    default:
      throw RuntimeError(err::kTypeMismatch);
  }
}

double ToDouble(const Variant& input, const Locale& locale) {
  Variant held;
  const Variant& value = Resolved(input, held);
  switch (value.Type()) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
      throw RuntimeError(err::kInvalidUseOfNull);
    case VarType::Boolean:
      return value.BoolValue() ? -1 : 0;
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
      return static_cast<double>(value.IntegerValue());
    case VarType::Single:
    case VarType::Double:
    case VarType::Date:
      return value.FloatValue();
    case VarType::Currency:
      return value.CurrencyValue().ToDouble();
    case VarType::Decimal:
      return value.DecimalValue().ToDouble();
    case VarType::String:
      return TextToDouble(value.StringValue(), locale);
    default:
      throw RuntimeError(err::kTypeMismatch);
  }
}

double ToDate(const Variant& input, const Locale& locale) {
  Variant held;
  const Variant& value = Resolved(input, held);
  switch (value.Type()) {
    case VarType::Date:
      return value.FloatValue();
    case VarType::String: {
      const auto date = parse::Date(value.StringValue(), locale);
      if (!date) throw RuntimeError(err::kTypeMismatch);
      return *date;
    }
    default: {
      const double date = ToDouble(value, locale);
      PartsFromOleDate(date);  // error 6 for a number past the dates there are
      return date;
    }
  }
}

double RoundHalfEven(double number) {
  double rounded = std::floor(number);
  const double fraction = number - rounded;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0)) rounded += 1;
  return rounded;
}

int16_t ToInteger(const Variant& input, const Locale& locale) {
  Variant held;
  const Variant& value = Resolved(input, held);
  if (value.Type() == VarType::String) {
    if (const auto word = BooleanWord(value.StringValue())) return *word ? -1 : 0;
  }
  const double rounded = RoundHalfEven(ToDouble(value, locale));
  if (!(rounded >= -32768 && rounded <= 32767)) throw RuntimeError(err::kOverflow);
  return static_cast<int16_t>(rounded);
}

bool ToBoolean(const Variant& input, const Locale& locale) {
  Variant held;
  const Variant& value = Resolved(input, held);
  if (value.Type() == VarType::Boolean) return value.BoolValue();
  if (value.Type() == VarType::String) {
    if (const auto word = BooleanWord(value.StringValue())) return *word;
  }
  return ToDouble(value, locale) != 0;
}

}  // namespace qm
