#include "dbengine/jet_sql.h"

#include <charconv>
#include <optional>

#include "core/oledate.h"
#include "dbengine/jet_errors.h"

namespace qm::dbengine {

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Names may hold any letter, including those beyond ASCII.
bool IsWordChar(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' ||
         c >= 0x80;
}

Text Quoted(TextView text) { return u"'" + Text(text) + u"'"; }

// A REAL literal that SQLite reads back as the same double.
Text RealLiteral(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string digits(buffer, result.ptr);
  if (digits.find_first_of(".e") == std::string::npos) digits += ".0";
  return Text(digits.begin(), digits.end());
}

bool IsDateSeparator(char16_t c) { return c == u'/' || c == u'-' || c == u'.'; }

// Reads the text of a date literal from left to right.
class DateScanner {
 public:
  struct Number {
    int value = 0;
    size_t digits = 0;
  };

  explicit DateScanner(TextView text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  char16_t Peek() const { return AtEnd() ? u'\0' : text_[pos_]; }

  std::optional<Number> Digits(size_t fewest, size_t most) {
    Number number;
    while (IsDigit(Peek()) && number.digits < most) {
      number.value = number.value * 10 + (Peek() - u'0');
      ++number.digits;
      ++pos_;
    }
    if (number.digits < fewest || IsDigit(Peek())) return std::nullopt;
    return number;
  }

  bool Skip(char16_t c) {
    if (AtEnd() || Peek() != c) return false;
    ++pos_;
    return true;
  }

  bool SkipBlanks() {
    size_t start = pos_;
    while (!AtEnd() && IsBlank(Peek())) ++pos_;
    return pos_ > start;
  }

 private:
  TextView text_;
  size_t pos_ = 0;
};

// hh:nn or hh:nn:ss after the date.
bool ReadTime(DateScanner& scan, DateParts& parts) {
  if (scan.AtEnd()) return true;
  if (!scan.SkipBlanks()) return false;
  auto hour = scan.Digits(1, 2);
  if (!hour || !scan.Skip(u':')) return false;
  auto minute = scan.Digits(2, 2);
  if (!minute) return false;
  parts.hour = hour->value;
  parts.minute = minute->value;
  if (scan.Skip(u':')) {
    auto second = scan.Digits(2, 2);
    if (!second) return false;
    parts.second = second->value;
  }
  return scan.AtEnd();
}

// mm/dd/yyyy, or yyyy-mm-dd when the first number has four digits; the same
// separator twice.
std::optional<DateParts> ReadDate(TextView text) {
  DateScanner scan(text);
  auto first = scan.Digits(1, 4);
  char16_t separator = scan.Peek();
  if (!first || !IsDateSeparator(separator) || !scan.Skip(separator)) return std::nullopt;
  auto second = scan.Digits(1, 2);
  if (!second || !scan.Skip(separator)) return std::nullopt;
  DateParts parts;
  if (first->digits == 4) {
    auto day = scan.Digits(1, 2);
    if (!day) return std::nullopt;
    parts.year = first->value;
    parts.month = second->value;
    parts.day = day->value;
  } else {
    auto year = scan.Digits(4, 4);
    if (!year || first->digits > 2) return std::nullopt;
    parts.month = first->value;
    parts.day = second->value;
    parts.year = year->value;
  }
  if (!ReadTime(scan, parts)) return std::nullopt;
  return parts;
}

class Translator {
 public:
  explicit Translator(TextView jet) : in_(jet) {}

  Text Run() {
    while (pos_ < in_.size()) {
      char16_t c = in_[pos_];
      if (c == u'\'') {
        out_ += SingleQuoted();
      } else if (c == u'"') {
        out_ += DoubleQuoted();
      } else if (c == u'[') {
        Bracketed();
      } else if (c == u'#') {
        DateLiteral();
      } else if (c == u';') {
        StatementEnd();
      } else if (IsWordChar(c)) {
        Word();
      } else {
        Symbol(c);
      }
    }
    return out_;
  }

 private:
  // 'it''s' as it stands.
  Text SingleQuoted() {
    size_t start = pos_;
    size_t end = QuoteEnd(u'\'');
    return Text(in_.substr(start, end - start));
  }

  // "say ""it's""" becomes 'say "it''s"'.
  Text DoubleQuoted() {
    size_t start = pos_;
    size_t end = QuoteEnd(u'"');
    Text value = ReplaceAll(in_.substr(start + 1, end - start - 2), u"\"\"", u"\"");
    return Quoted(ReplaceAll(value, u"'", u"''"));
  }

  // Past the closing quote; a quote written twice stands for itself.
  size_t QuoteEnd(char16_t quote) {
    size_t start = pos_++;
    while (true) {
      size_t close = in_.find(quote, pos_);
      if (close == TextView::npos) {
        throw JetError(jet::kSyntaxInExpression, u"Syntax error in string in query expression '" +
                                                     Text(in_.substr(start)) + u"'.");
      }
      pos_ = close + 1;
      if (pos_ < in_.size() && in_[pos_] == quote) {
        ++pos_;
        continue;
      }
      return pos_;
    }
  }

  void Bracketed() {
    size_t close = in_.find(u']', pos_ + 1);
    if (close == TextView::npos) {
      throw JetError(jet::kInvalidBracketing,
                     u"Invalid bracketing of name '" + Text(in_.substr(pos_)) + u"'.");
    }
    Text name(in_.substr(pos_ + 1, close - pos_ - 1));
    out_ += u"\"" + ReplaceAll(name, u"\"", u"\"\"") + u"\"";
    pos_ = close + 1;
  }

  void DateLiteral() {
    size_t close = in_.find(u'#', pos_ + 1);
    TextView literal =
        in_.substr(pos_, close == TextView::npos ? TextView::npos : close + 1 - pos_);
    std::optional<DateParts> parts;
    if (close != TextView::npos) parts = ReadDate(Trim(literal.substr(1, literal.size() - 2)));
    double date = 0;
    bool valid = parts.has_value();
    if (valid) {
      try {
        date = OleDateFromParts(*parts);
      } catch (const RunTimeError&) {
        valid = false;  // no such day or time
      }
    }
    if (!valid) {
      throw JetError(jet::kSyntaxInExpression,
                     u"Syntax error in date in query expression '" + Text(literal) + u"'.");
    }
    pos_ = close + 1;
    AppendLiteral(RealLiteral(date));
  }

  static TextView Trim(TextView text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
  }

  void StatementEnd() {
    for (size_t i = pos_; i < in_.size(); ++i) {
      if (!IsBlank(in_[i]) && in_[i] != u';') {
        throw JetError(jet::kCharactersAfterEnd, u"Characters found after end of SQL statement.");
      }
    }
    pos_ = in_.size();
  }

  void Word() {
    size_t start = pos_;
    while (pos_ < in_.size() && IsWordChar(in_[pos_])) ++pos_;
    TextView word = in_.substr(start, pos_ - start);
    bool qualified = !out_.empty() && out_.back() == u'.';
    if (!qualified && EqualsNoCase(word, u"true")) {
      AppendLiteral(u"-1");
    } else if (!qualified && EqualsNoCase(word, u"false")) {
      AppendLiteral(u"0");
    } else {
      if (!qualified && EqualsNoCase(word, u"in")) RefuseEmptyList(start);
      out_ += word;
    }
  }

  // SQLite takes "x in ()" as false for every row; Jet refuses the statement.
  void RefuseEmptyList(size_t wordStart) {
    size_t i = pos_;
    while (i < in_.size() && IsBlank(in_[i])) ++i;
    if (i >= in_.size() || in_[i] != u'(') return;
    ++i;
    while (i < in_.size() && IsBlank(in_[i])) ++i;
    if (i >= in_.size() || in_[i] != u')') return;
    throw JetError(jet::kSyntaxInExpression, u"Syntax error in query expression '" +
                                                 Text(in_.substr(wordStart, i + 1 - wordStart)) +
                                                 u"': the value list is empty.");
  }

  void Symbol(char16_t c) {
    out_ += c;
    ++pos_;
    bool opensComment = (c == u'-' && Next() == u'-') || (c == u'/' && Next() == u'*');
    if (opensComment) out_ += u' ';
  }

  char16_t Next() const { return pos_ < in_.size() ? in_[pos_] : u'\0'; }

  // A number that stands for a date or a yes/no value, kept apart from its
  // neighbours: "x-" and "-1" must not join into "x--1", which SQLite reads as
  // the start of a comment, nor a name and a number into one word.
  void AppendLiteral(TextView literal) {
    if (!out_.empty() && (IsWordChar(out_.back()) || out_.back() == u'-')) out_ += u' ';
    out_ += literal;
    if (pos_ < in_.size() && IsWordChar(in_[pos_])) out_ += u' ';
  }

  TextView in_;
  size_t pos_ = 0;
  Text out_;
};

}  // namespace

Text TranslateJetSql(TextView jet) { return Translator(jet).Run(); }

}  // namespace qm::dbengine
