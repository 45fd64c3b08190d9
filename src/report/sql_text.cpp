#include "report/sql_text.h"

#include "data/general.h"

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
  bool TakeQuoted(Text* value = nullptr) {
    if (!Take(u'\'')) return false;
    while (at_ < text_.size()) {
      const char16_t c = text_[at_++];
      if (c == u'\'') {
        if (at_ >= text_.size() || text_[at_] != u'\'') return true;
        ++at_;
      }
      if (value) *value += c;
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

namespace {

bool ReadValueList(TextView text, std::vector<Text>* codes) {
  ListReader reader(text);
  if (!reader.Take(u'(')) return false;
  if (reader.Take(u')')) return reader.AtEnd();
  do {
    Text code;
    if (!reader.TakeQuoted(&code)) return false;
    if (codes) codes->push_back(std::move(code));
  } while (reader.Take(u','));
  return reader.Take(u')') && reader.AtEnd();
}

}  // namespace

bool IsValueList(TextView text) { return ReadValueList(text, nullptr); }

std::vector<Text> ValueListCodes(TextView text) {
  std::vector<Text> codes;
  if (!ReadValueList(text, &codes)) codes.clear();
  return codes;
}

Text PropertyStatement(const Text& selection) {
  return u"select property.code, owner.email, property.address1 from property "
         u"inner join owner on property.ownercode = owner.code "
         u"where property.code in " +
         selection;
}

Text ExpenseStatement(const Text& code, double from, double to) {
  return u"select expenses.taxable_yn, expenses.payee, expenses.[your reference], "
         u"expenses.[property code], expenses.amount, expenses.description, expenses.date, "
         u"expenses.[expense group] from expenses "
         u"left outer join glcodes on expenses.[expense group] = glcodes.gl_code "
         u"where expenses.[property code] = " +
         QuoteSqlText(code) + u" and glcodes.type = 2 and expenses.[date] >= " +
         General::SqlDateLiteral(from) + u" and expenses.[date] <= " + General::SqlDateLiteral(to) +
         u" order by expenses.date";
}

std::vector<data::TableIndex> ReportLookups() {
  return {
      {"property", {"code"}},
      {"owner", {"code"}},
      {"glcodes", {"gl_code"}},
      {"expenses", {"property code", "date"}},
  };
}

}  // namespace qm::report
