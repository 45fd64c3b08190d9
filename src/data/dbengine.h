// The database engine as the component drives it: DAO over Jet on Windows,
// our SQLite engine on Linux. Every member may fail with a RunTimeError
// carrying the engine's number, description and source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/object.h"
#include "core/text.h"
#include "core/variant.h"

namespace qm::data {

// The ProgID under which the engine is created.
inline constexpr char16_t kDbEngineProgId[] = u"DAO.DBEngine.36";

// The only recordset type and lock type the component asks for.
inline constexpr int16_t kOpenForwardOnly = 8;
inline constexpr int16_t kReadOnly = 4;

// The source DAO gives the errors of the Jet engine.
inline constexpr char16_t kJetSource[] = u"Microsoft JET Database Engine";

// A lookup the host's statements make: a table and the columns it is looked
// up or ordered by, in that order (names as the statements write them,
// letter case aside). DAO has the Jet file's own indexes; an engine that
// copies the file's tables builds these on its copies.
struct TableIndex {
  std::string table;
  std::vector<std::string> columns;
};

class Field : public Object {
 public:
  // The column's name. Engines that cannot tell fail with error 438.
  virtual Text Name();
  // The column's value in the current row; Null when the column is empty.
  virtual Variant Value() = 0;
  // The value as ToText gives it, into `text` (its buffer reused), for a
  // reader that wants the column only as text. An engine that can read a
  // text column straight into it does; the value is read once either way.
  virtual void TextInto(Text& text, const Locale& locale);
  Variant DefaultValue() const override;
};

// Forward-only and read-only: a result streams its rows. (DAO calls Eof
// "EOF", a name the C library has taken.)
class Recordset : public Object {
 public:
  // True when there is no current row.
  virtual bool Eof() = 0;
  // After the last row Eof is true; moving past the end fails.
  virtual void MoveNext() = 0;
  // The column of that name (letter case aside); fails when there is none
  // or there is no current row.
  virtual std::shared_ptr<Field> Fields(const Text& name) = 0;
  // The columns by 0-based position, as DAO's Fields(i). Engines that cannot
  // enumerate their columns fail with error 438.
  virtual int32_t FieldCount();
  virtual std::shared_ptr<Field> FieldAt(int32_t index);
};

class Database : public Object {
 public:
  // A result standing on its first row, or at its end when there is none.
  virtual std::shared_ptr<Recordset> OpenRecordset(const Text& sql, int16_t type,
                                                   int16_t lockEdit) = 0;
};

class Workspace : public Object {};

class DBEngine : public Object {
 public:
  virtual std::shared_ptr<Workspace> Workspaces(int32_t index) = 0;
  virtual std::shared_ptr<Database> OpenDatabase(const Text& name, bool exclusive,
                                                 bool readOnly) = 0;
};

}  // namespace qm::data
