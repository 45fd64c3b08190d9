#include "dbengine/column_value.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "dbengine/jet_errors.h"
#include "dbengine/jet_functions.h"

namespace qm::dbengine {

namespace {

struct NamedKind {
  std::string_view name;
  ColumnKind kind;
};

constexpr NamedKind kDeclaredTypes[] = {
    {"YESNO", ColumnKind::Boolean},   {"BIT", ColumnKind::Boolean},
    {"BOOLEAN", ColumnKind::Boolean}, {"BOOL", ColumnKind::Boolean},
    {"LOGICAL", ColumnKind::Boolean}, {"DATETIME", ColumnKind::Date},
    {"DATE", ColumnKind::Date},       {"TIME", ColumnKind::Date},
    {"TIMESTAMP", ColumnKind::Date},  {"CURRENCY", ColumnKind::Currency},
    {"MONEY", ColumnKind::Currency},  {"INTEGER", ColumnKind::Long},
    {"INT", ColumnKind::Long},        {"LONG", ColumnKind::Long},
    {"COUNTER", ColumnKind::Long},    {"SHORT", ColumnKind::Long},
    {"BYTE", ColumnKind::Long},       {"REAL", ColumnKind::Double},
    {"DOUBLE", ColumnKind::Double},   {"FLOAT", ColumnKind::Double},
    {"SINGLE", ColumnKind::Double},   {"NUMERIC", ColumnKind::Double},
    {"DECIMAL", ColumnKind::Double},  {"TEXT", ColumnKind::String},
    {"VARCHAR", ColumnKind::String},  {"CHAR", ColumnKind::String},
    {"MEMO", ColumnKind::String},     {"NVARCHAR", ColumnKind::String},
    {"NCHAR", ColumnKind::String},    {"CHARACTER", ColumnKind::String},
    {"STRING", ColumnKind::String},   {"LONGTEXT", ColumnKind::String},
    {"CLOB", ColumnKind::String},
};

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The first word: "DOUBLE PRECISION" is a DOUBLE, "VARCHAR(50)" a VARCHAR.
std::string_view FirstWord(std::string_view text) {
  size_t end = 0;
  while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_')) ++end;
  return text.substr(0, end);
}

// SQLite's rules for the affinity of a type name it does not know.
ColumnKind KindByAffinity(std::string_view upper) {
  auto has = [upper](std::string_view part) { return upper.find(part) != std::string_view::npos; };
  if (has("INT")) return ColumnKind::Long;
  if (has("CHAR") || has("CLOB") || has("TEXT")) return ColumnKind::String;
  if (has("REAL") || has("FLOA") || has("DOUB")) return ColumnKind::Double;
  return ColumnKind::ByStorage;
}

Text ColumnText(sqlite3_value* value) {
  Text text;
  ColumnTextInto(value, text);
  return text;
}

Variant ColumnBytes(sqlite3_value* value) {
  auto bytes = static_cast<const uint8_t*>(sqlite3_value_blob(value));
  int size = sqlite3_value_bytes(value);
  VariantArray array;
  array.elementType = VarType::Byte;
  array.lowerBounds = {0};
  array.counts = {static_cast<uint32_t>(size)};
  for (int i = 0; i < size; ++i) array.elements.push_back(Variant::Byte(bytes[i]));
  return Variant::Array(std::move(array));
}

Variant Number(sqlite3_value* value, bool integer) {
  if (!integer) return Variant::Double(sqlite3_value_double(value));
  sqlite3_int64 number = sqlite3_value_int64(value);
  if (number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max()) {
    return Variant::Double(static_cast<double>(number));
  }
  return Variant::Long(static_cast<int32_t>(number));
}

// Currency counts ten-thousandths in 64 bits; 0.1 + 0.2 stored as a REAL is
// still 0.3000 exactly.
Variant Money(sqlite3_value* value, bool integer) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (integer) {
    sqlite3_int64 number = sqlite3_value_int64(value);
    constexpr sqlite3_int64 kMost = std::numeric_limits<int64_t>::max() / 10000;
    if (number <= kMost && number >= -kMost) return Variant::Money(Currency{number * 10000});
  } else {
    double scaled = std::round(sqlite3_value_double(value) * 10000.0);
    if (scaled > -kLimit && scaled < kLimit) {
      return Variant::Money(Currency{static_cast<int64_t>(scaled)});
    }
  }
  throw JetError(jet::kNumericOverflow, u"Numeric field overflow.");
}

}  // namespace

void ColumnTextInto(sqlite3_value* value, Text& text) {
  // The text first, then its size, as SQLite asks.
  auto utf8 = reinterpret_cast<const char*>(sqlite3_value_text(value));
  int size = sqlite3_value_bytes(value);
  if (utf8 == nullptr) {
    text.clear();
    return;
  }
  FromUtf8Into(text, std::string_view(utf8, static_cast<size_t>(size)));
}

ColumnKind KindOfDeclaredType(const char* declaredType) {
  if (declaredType == nullptr) return ColumnKind::ByStorage;
  std::string upper = Upper(declaredType);
  std::string_view word = FirstWord(upper);
  for (const NamedKind& named : kDeclaredTypes) {
    if (named.name == word) return named.kind;
  }
  return KindByAffinity(upper);
}

Variant ColumnValue(sqlite3_stmt* statement, int column, ColumnKind kind) {
  return ColumnValue(sqlite3_column_value(statement, column), kind);
}

Variant ColumnValue(sqlite3_value* value, ColumnKind kind) {
  const int storage = sqlite3_value_type(value);
  if (storage == SQLITE_NULL) return Variant::Null();
  if (storage == SQLITE_TEXT) return Variant(ColumnText(value));
  if (storage == SQLITE_BLOB) return ColumnBytes(value);
  bool integer = storage == SQLITE_INTEGER;
  // A date one of Jet's functions gave (IIf(c, date, Null)) is marked so.
  if (kind == ColumnKind::ByStorage && sqlite3_value_subtype(value) == kDateSubtype)
    kind = ColumnKind::Date;
  switch (kind) {
    case ColumnKind::Boolean:
      return Variant(sqlite3_value_double(value) != 0.0);
    case ColumnKind::Date:
      return Variant::Date(sqlite3_value_double(value));
    case ColumnKind::Currency:
      return Money(value, integer);
    case ColumnKind::Double:
      return Variant::Double(sqlite3_value_double(value));
    case ColumnKind::String:
      return Variant(ColumnText(value));
    case ColumnKind::Long:
    case ColumnKind::ByStorage:
      return Number(value, integer);
  }
  return Number(value, integer);
}

}  // namespace qm::dbengine
