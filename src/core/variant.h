// Variant: every value a host can pass, with the conversions the host's
// runtime applies to it.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "core/locale.h"
#include "core/object.h"
#include "core/text.h"

namespace qm {

// The automation type codes, so the COM bridge maps them one to one.
enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  Integer = 2,  // 16-bit
  Long = 3,     // 32-bit
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  String = 8,
  Object = 9,
  Error = 10,
  Boolean = 11,
  Decimal = 14,
  Byte = 17,
  Array = 0x2000,
};

// Currency: a 64-bit integer counting ten-thousandths.
struct Currency {
  int64_t scaled = 0;
  double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
  friend bool operator==(Currency, Currency) = default;
};

// Decimal: a 96-bit unsigned magnitude with a power-of-ten scale (0 to 28).
struct Decimal {
  uint32_t hi = 0;
  uint64_t lo = 0;
  uint8_t scale = 0;
  bool negative = false;
  double ToDouble() const;
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

class Variant;

// An array keeps its element type and its elements as they came (one
// dimension's worth of elements, in storage order, plus the bounds).
struct VariantArray {
  VarType elementType = VarType::Empty;
  std::vector<int32_t> lowerBounds;
  std::vector<uint32_t> counts;
  std::vector<Variant> elements;
};

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(bool value);
  Variant(const char16_t* value) : Variant(Text(value)) {}
  Variant(Text value);

  static Variant Null();
  static Variant Byte(uint8_t value);
  static Variant Integer(int16_t value);
  static Variant Long(int32_t value);
  static Variant Single(float value);
  static Variant Double(double value);
  static Variant Money(Currency value);
  static Variant Dec(Decimal value);
  static Variant Date(double oleDate);
  static Variant Object(std::shared_ptr<qm::Object> object);
  static Variant Error(int32_t scode);
  static Variant Array(VariantArray array);

  VarType Type() const { return type_; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsNumeric() const;  // Byte .. Decimal, Boolean and Date excluded

  // Raw access; each requires the matching type.
  bool BoolValue() const;
  int64_t IntegerValue() const;  // Byte, Integer, Long, Error
  double FloatValue() const;     // Single, Double, Date
  Currency CurrencyValue() const;
  const Decimal& DecimalValue() const;
  const Text& StringValue() const;
  // A String's text, moved out: the variant is Empty after.
  Text TakeStringValue();
  const std::shared_ptr<qm::Object>& ObjectValue() const;
  const VariantArray& ArrayValue() const;

 private:
  using Storage = std::variant<std::monostate, bool, int64_t, double, Currency, Decimal, Text,
                               std::shared_ptr<qm::Object>, std::shared_ptr<const VariantArray>>;
  Variant(VarType type, Storage storage) : type_(type), storage_(std::move(storage)) {}

  VarType type_ = VarType::Empty;
  Storage storage_;
};

// Conversions, as the host's runtime performs them. Each reads an object
// through its default value first.

// Text as a value joins into a string: Empty and Null give "", a date its
// short date form (with the time when it has one), a number its shortest
// form with the user's decimal sign, a Boolean "True" or "False".
Text ToText(const Variant& value, const Locale& locale);
// The same, a String's text moved out rather than copied.
Text ToText(Variant&& value, const Locale& locale);

// To a date (an OLE date): from a date, a number, or a text holding a date in
// the user's short date order or in ISO form (yyyy-mm-dd), with an optional
// time. Null is error 94; anything else error 13.
double ToDate(const Variant& value, const Locale& locale);

// To a double: numbers, dates, Booleans (-1/0), numeric texts with the user's
// decimal sign. Null is error 94, other texts error 13.
double ToDouble(const Variant& value, const Locale& locale);

// The number rounded to a whole one, halves to the even neighbour, as the
// runtime's integer conversions round.
double RoundHalfEven(double number);

// To a 16-bit integer: rounded half to even, error 6 past -32768..32767;
// the texts "True" and "False" (any case) are -1 and 0, any other text that
// is not a number is error 13; Null is error 94.
int16_t ToInteger(const Variant& value, const Locale& locale);

// To a Boolean: non-zero is true; texts "True"/"False" in any case, or
// numeric texts. Null is error 94, other texts error 13.
bool ToBoolean(const Variant& value, const Locale& locale);

}  // namespace qm
