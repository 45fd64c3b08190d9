// How a column's values become variants. SQLite keeps a value in one of five
// storage classes and remembers each column's declared type only as text; the
// declared type names of our databases (docs/schema.sql) say what Jet type a
// column stands for, and its values come back as that type.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "core/variant.h"

namespace qm::dbengine {

enum class ColumnKind {
  ByStorage,  // no declared type (an expression) or one we do not map
  Boolean,    // YESNO, BIT, BOOLEAN: -1 / 0 as True / False
  Date,       // DATETIME, DATE: the OLE date
  Currency,   // CURRENCY, MONEY: exact to four decimals
  Long,       // INTEGER, LONG, INT: a Long, or a Double beyond 32 bits
  Double,     // REAL, DOUBLE, FLOAT
  String,     // TEXT, VARCHAR, MEMO
};

// The kind a declared type names (nullptr for none). Letter case and a size
// such as VARCHAR(50) do not matter; an unknown name falls back to SQLite's
// own affinity rules.
ColumnKind KindOfDeclaredType(const char* declaredType);

// The value in the statement's current row. NULL is Null whatever the kind; a
// value whose storage does not fit the kind (text in a DATETIME column) comes
// back by its storage class, as SQLite stores it: text as a String, a blob as
// an array of bytes. An amount beyond the range of Currency fails with 3349.
Variant ColumnValue(sqlite3_stmt* statement, int column, ColumnKind kind);
// The same for a row's value as sqlite3_column_value gives it, read in place
// rather than asked of the statement question by question.
Variant ColumnValue(sqlite3_value* value, ColumnKind kind);

// A row's value copied out of SQLite (read_ahead.h): its storage class,
// subtype and number, a text's units (turned from SQLite's UTF-8 as it was
// copied, so that its reader takes them as they are) and a blob's bytes. A
// number in a text column keeps, in `text`, the text SQLite gives for it.
struct StoredValue {
  int storage = SQLITE_NULL;
  int subtype = 0;
  sqlite3_int64 integer = 0;
  double real = 0;
  TextView text;
  std::string_view bytes;
};

// The same for a copied value: the variant SQLite's value would give.
Variant ColumnValue(const StoredValue& value, ColumnKind kind);

// A value SQLite stores as text (SQLITE_TEXT), a row's as
// sqlite3_column_value gives it, into `text` (its buffer reused): the String
// ColumnValue would give, without the variant.
void ColumnTextInto(sqlite3_value* value, Text& text);
// The same appended to what `text` holds.
void AppendColumnText(sqlite3_value* value, Text& text);
void ColumnTextInto(const StoredValue& value, Text& text);

}  // namespace qm::dbengine
