#include "dbengine/statement_cache.h"

#include <algorithm>
#include <utility>

namespace qm::dbengine {

namespace {

// Forms kept per connection, and statements kept per form: a report opens
// a statement while the one before is still open.
constexpr size_t kFormsKept = 4;
constexpr size_t kIdleKept = 2;

// A statement this long is opened as it stands: its values stay far below
// any of SQLite's limits on a statement's length or a literal's.
constexpr size_t kLongestKeptText = 1 << 16;

// Where the quoted value that opens at `open` ends, past its closing quote;
// npos when it is not closed. A quote written twice stands for itself, as
// the translation reads it.
size_t QuotedEnd(TextView text, size_t open) {
  const char16_t quote = text[open];
  for (size_t at = open + 1;;) {
    const size_t close = text.find(quote, at);
    if (close == TextView::npos) return TextView::npos;
    if (close + 1 < text.size() && text[close + 1] == quote) {
      at = close + 2;
      continue;
    }
    return close + 1;
  }
}

// The value of a quoted literal, its quotes taken off.
Text Unquoted(TextView literal) {
  const char16_t quote = literal.front();
  Text value;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    value += literal[i];
    if (literal[i] == quote) ++i;
  }
  return value;
}

bool SameText(TextView a, size_t from, TextView b, size_t at, size_t length) {
  return from + length <= a.size() && at + length <= b.size() &&
         a.substr(from, length) == b.substr(at, length);
}

}  // namespace

StatementForm::StatementForm(std::shared_ptr<Connection> connection, TextView jet,
                             const BindableValues& values, std::vector<ColumnKind> kinds,
                             std::string lengths)
    : connection_(std::move(connection)),
      jet_(jet),
      offsets_(values.offsets),
      sql_(ToUtf8(values.sql)),
      kinds_(std::move(kinds)),
      lengths_(std::move(lengths)) {
  for (size_t offset : offsets_) ends_.push_back(QuotedEnd(jet_, offset));
}

StatementForm::~StatementForm() {
  for (sqlite3_stmt* statement : idle_) sqlite3_finalize(statement);
}

std::optional<std::vector<std::string>> StatementForm::ValuesOf(TextView jet) const {
  if (jet.size() > kLongestKeptText) return std::nullopt;
  std::vector<std::string> values;
  size_t from = 0;  // in the form's text
  size_t at = 0;    // in `jet`
  for (size_t k = 0; k < offsets_.size(); ++k) {
    const size_t before = offsets_[k] - from;
    if (!SameText(jet_, from, jet, at, before)) return std::nullopt;
    at += before;
    if (at >= jet.size() || (jet[at] != u'\'' && jet[at] != u'"')) return std::nullopt;
    const size_t end = QuotedEnd(jet, at);
    if (end == TextView::npos) return std::nullopt;
    const Text value = Unquoted(jet.substr(at, end - at));
    // SQLite ends a statement's text at a NUL: such a literal fails to
    // compile, while a bound value would not.
    if (value.find(u'\0') != Text::npos) return std::nullopt;
    values.push_back(ToUtf8(value));
    from = ends_[k];
    at = end;
  }
  if (jet.size() - at != jet_.size() - from || !SameText(jet_, from, jet, at, jet.size() - at))
    return std::nullopt;
  return values;
}

sqlite3_stmt* StatementForm::Take(const std::vector<std::string>& values) {
  if (refused_) return nullptr;
  sqlite3_stmt* statement = nullptr;
  if (!idle_.empty()) {
    statement = idle_.back();
    idle_.pop_back();
  } else if (sqlite3_prepare_v2(connection_->Handle(), sql_.c_str(), static_cast<int>(sql_.size()),
                                &statement, nullptr) != SQLITE_OK ||
             statement == nullptr ||
             sqlite3_bind_parameter_count(statement) != static_cast<int>(values.size())) {
    // A value where SQLite reads a name (an alias in quotes) takes no
    // parameter: the form's statements are opened as they stand.
    sqlite3_finalize(statement);
    refused_ = true;
    return nullptr;
  }
  for (size_t k = 0; k < values.size(); ++k) {
    if (sqlite3_bind_text(statement, static_cast<int>(k + 1), values[k].data(),
                          static_cast<int>(values[k].size()), SQLITE_TRANSIENT) != SQLITE_OK) {
      sqlite3_finalize(statement);
      return nullptr;
    }
  }
  // From here on the count tells whether SQLite compiled it again.
  sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_REPREPARE, 1);
  return statement;
}

void StatementForm::GiveBack(sqlite3_stmt* statement) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (dropped_ || idle_.size() >= kIdleKept) {
    sqlite3_finalize(statement);
    return;
  }
  idle_.push_back(statement);
}

std::optional<StatementCache::Match> StatementCache::Find(TextView jet) {
  for (auto it = forms_.begin(); it != forms_.end(); ++it) {
    std::optional<std::vector<std::string>> values = (*it)->ValuesOf(jet);
    if (!values) continue;
    std::rotate(forms_.begin(), it, it + 1);
    return Match{forms_.front(), std::move(*values)};
  }
  return std::nullopt;
}

void StatementCache::Learn(std::shared_ptr<StatementForm> form, TextView jet) {
  // A form SQLite refused stays, so that its statements are not learnt again.
  if (jet.size() > kLongestKeptText || Find(jet)) return;
  forms_.insert(forms_.begin(), std::move(form));
  if (forms_.size() > kFormsKept) {
    forms_.back()->Drop();
    forms_.pop_back();
  }
}

void StatementCache::Forget(const std::shared_ptr<StatementForm>& form) {
  form->Drop();
  std::erase(forms_, form);
}

}  // namespace qm::dbengine
