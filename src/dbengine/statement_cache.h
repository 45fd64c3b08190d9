// Prepared statements kept for the statements a run opens again and again
// with only their bindable values changed (BindableValues, jet_sql.h), such
// as one property's expenses after another's: such a statement is translated
// and compiled once, and each later one of its form binds its own values to
// a statement kept. A statement that is not of a kept form, word for word
// outside those values, is opened as it always is.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "dbengine/column_value.h"
#include "dbengine/connection.h"
#include "dbengine/jet_sql.h"

namespace qm::dbengine {

// One form: the Jet text it was learned from, where its values stand, and
// what opening it found that does not depend on them.
class StatementForm {
 public:
  // `jet` translated to `values`; `kinds` are its result columns' types and
  // `lengths` its statement of the values' lengths, with the same
  // parameters ("" for none).
  StatementForm(std::shared_ptr<Connection> connection, TextView jet, const BindableValues& values,
                std::vector<ColumnKind> kinds, std::string lengths);
  ~StatementForm();
  StatementForm(const StatementForm&) = delete;
  StatementForm& operator=(const StatementForm&) = delete;

  // The values `jet` holds where this form's stand, as UTF-8; nothing when
  // `jet` differs from the form anywhere else, or a value holds a character
  // SQLite would not read inside a literal.
  std::optional<std::vector<std::string>> ValuesOf(TextView jet) const;

  // A statement of the form with `values` bound: one handed back earlier, or
  // one prepared now; nullptr when SQLite does not take it or the values.
  sqlite3_stmt* Take(const std::vector<std::string>& values);
  // A statement taken, once its result is done with. A form no longer kept
  // finalizes it.
  void GiveBack(sqlite3_stmt* statement);
  void Drop() { dropped_ = true; }

  const std::vector<ColumnKind>& Kinds() const { return kinds_; }
  const std::string& Lengths() const { return lengths_; }

 private:
  std::shared_ptr<Connection> connection_;
  Text jet_;
  std::vector<size_t> offsets_;  // each value's opening quote in jet_
  std::vector<size_t> ends_;     // and the position after its closing quote
  std::string sql_;
  std::vector<ColumnKind> kinds_;
  std::string lengths_;
  std::vector<sqlite3_stmt*> idle_;
  bool dropped_ = false;
  bool refused_ = false;
};

// The forms of one connection, the latest used first.
class StatementCache {
 public:
  struct Match {
    std::shared_ptr<StatementForm> form;
    std::vector<std::string> values;
  };
  std::optional<Match> Find(TextView jet);
  // `form`, learnt from `jet`, unless `jet` is of a form kept already.
  void Learn(std::shared_ptr<StatementForm> form, TextView jet);
  void Forget(const std::shared_ptr<StatementForm>& form);

 private:
  std::vector<std::shared_ptr<StatementForm>> forms_;
};

}  // namespace qm::dbengine
