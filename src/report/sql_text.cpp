#include "report/sql_text.h"

namespace qm::report {

Text QuoteSqlText(TextView value) {
  Text quoted = u"'";
  for (char16_t c : value) {
    quoted += c;
    if (c == u'\'') quoted += u'\'';
  }
  return quoted + u"'";
}

namespace {

class ListReader {
 public:
  explicit ListReader(TextView text) : text_(text) {}

  void SkipBlanks() {
    // Only spaces: a tab or a line break is no blank of a selection.
    while (at_ < text_.size() && text_[at_] == u' ') ++at_;
  }
  bool Take(char16_t c) {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // A quoted literal; an apostrophe inside is written twice.
  bool TakeQuoted() {
    if (!Take(u'\'')) return false;
    while (at_ < text_.size()) {
      if (text_[at_++] != u'\'') continue;
      if (at_ < text_.size() && text_[at_] == u'\'') {
        ++at_;
        continue;
      }
      return true;
    }
    return false;
  }
  bool AtEnd() {
    SkipBlanks();
    return at_ == text_.size();
  }

 private:
  TextView text_;
  size_t at_ = 0;
};

}  // namespace

bool IsValueList(TextView text) {
  ListReader reader(text);
  if (!reader.Take(u'(')) return false;
  if (reader.Take(u')')) return reader.AtEnd();
  do {
    if (!reader.TakeQuoted()) return false;
  } while (reader.Take(u','));
  return reader.Take(u')') && reader.AtEnd();
}

}  // namespace qm::report
