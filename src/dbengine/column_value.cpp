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

// What the conversions ask of a value, of SQLite's or of a copy.
struct SqliteSource {
  sqlite3_value* value;
  int Storage() const { return sqlite3_value_type(value); }
  int Subtype() const { return static_cast<int>(sqlite3_value_subtype(value)); }
  sqlite3_int64 Integer() const { return sqlite3_value_int64(value); }
  double Real() const { return sqlite3_value_double(value); }
  void TextInto(Text& text) const { ColumnTextInto(value, text); }
  std::string_view Blob() const {
    auto bytes = static_cast<const char*>(sqlite3_value_blob(value));
    const int size = sqlite3_value_bytes(value);
    return bytes != nullptr ? std::string_view(bytes, static_cast<size_t>(size))
                            : std::string_view();
  }
};

struct StoredSource {
  const StoredValue& value;
  int Storage() const { return value.storage; }
  int Subtype() const { return value.subtype; }
  sqlite3_int64 Integer() const { return value.integer; }
  // As sqlite3_value_double gives an integer.
  double Real() const {
    return value.storage == SQLITE_INTEGER ? static_cast<double>(value.integer) : value.real;
  }
  void TextInto(Text& text) const { ColumnTextInto(value, text); }
  std::string_view Blob() const { return value.bytes; }
};

template <typename Source>
Text ColumnText(const Source& value) {
  Text text;
  value.TextInto(text);
  return text;
}

template <typename Source>
Variant ColumnBytes(const Source& value) {
  const std::string_view bytes = value.Blob();
  VariantArray array;
  array.elementType = VarType::Byte;
  array.lowerBounds = {0};
  array.counts = {static_cast<uint32_t>(bytes.size())};
  array.elements.reserve(bytes.size());
  for (char byte : bytes) array.elements.push_back(Variant::Byte(static_cast<uint8_t>(byte)));
  return Variant::Array(std::move(array));
}

template <typename Source>
Variant Number(const Source& value, bool integer) {
  if (!integer) return Variant::Double(value.Real());
  sqlite3_int64 number = value.Integer();
  if (number < std::numeric_limits<int32_t>::min() ||
      number > std::numeric_limits<int32_t>::max()) {
    return Variant::Double(static_cast<double>(number));
  }
  return Variant::Long(static_cast<int32_t>(number));
}

// Currency counts ten-thousandths in 64 bits; 0.1 + 0.2 stored as a REAL is
// still 0.3000 exactly.
template <typename Source>
Variant Money(const Source& value, bool integer) {
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (integer) {
    sqlite3_int64 number = value.Integer();
    constexpr sqlite3_int64 kMost = std::numeric_limits<int64_t>::max() / 10000;
    if (number <= kMost && number >= -kMost) return Variant::Money(Currency{number * 10000});
  } else {
    double scaled = std::round(value.Real() * 10000.0);
    if (scaled > -kLimit && scaled < kLimit) {
      return Variant::Money(Currency{static_cast<int64_t>(scaled)});
    }
  }
  throw JetError(jet::kNumericOverflow, u"Numeric field overflow.");
}

template <typename Source>
Variant ValueOf(const Source& value, ColumnKind kind) {
  const int storage = value.Storage();
  if (storage == SQLITE_NULL) return Variant::Null();
  if (storage == SQLITE_TEXT) return Variant(ColumnText(value));
  if (storage == SQLITE_BLOB) return ColumnBytes(value);
  bool integer = storage == SQLITE_INTEGER;
  // A date one of Jet's functions gave (IIf(c, date, Null)) is marked so.
  if (kind == ColumnKind::ByStorage && value.Subtype() == static_cast<int>(kDateSubtype))
    kind = ColumnKind::Date;
  switch (kind) {
    case ColumnKind::Boolean:
      return Variant(value.Real() != 0.0);
    case ColumnKind::Date:
      return Variant::Date(value.Real());
    case ColumnKind::Currency:
      return Money(value, integer);
    case ColumnKind::Double:
      return Variant::Double(value.Real());
    case ColumnKind::String:
      return Variant(ColumnText(value));
    case ColumnKind::Long:
    case ColumnKind::ByStorage:
      return Number(value, integer);
  }
  return Number(value, integer);
}

}  // namespace

void ColumnTextInto(sqlite3_value* value, Text& text) {
  text.clear();
  AppendColumnText(value, text);
}

void AppendColumnText(sqlite3_value* value, Text& text) {
  // The text first, then its size, as SQLite asks.
  auto utf8 = reinterpret_cast<const char*>(sqlite3_value_text(value));
  int size = sqlite3_value_bytes(value);
  if (utf8 == nullptr) return;
  AppendFromUtf8(text, std::string_view(utf8, static_cast<size_t>(size)));
}

void ColumnTextInto(const StoredValue& value, Text& text) { text.assign(value.text); }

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
  return ValueOf(SqliteSource{value}, kind);
}

Variant ColumnValue(const StoredValue& value, ColumnKind kind) {
  return ValueOf(StoredSource{value}, kind);
}

}  // namespace qm::dbengine
