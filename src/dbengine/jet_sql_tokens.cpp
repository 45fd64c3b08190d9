#include "dbengine/jet_sql_tokens.h"

#include <charconv>
#include <optional>
#include <string>

#include "core/oledate.h"
#include "core/text_scanner.h"
#include "dbengine/jet_errors.h"

namespace qm::dbengine {

bool IsSqlBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Names may hold any letter, including those beyond ASCII.
bool IsSqlWordChar(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' ||
         c >= 0x80;
}

namespace {

// A REAL literal that SQLite reads back as the same double.
Text RealLiteral(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string digits(buffer, result.ptr);
  if (digits.find_first_of(".e") == std::string::npos) digits += ".0";
  return Text(digits.begin(), digits.end());
}

bool IsDateSeparator(char16_t c) { return c == u'/' || c == u'-' || c == u'.'; }

// A date literal's rules are the dialect's, not the user's: month first
// whatever the locale (or the year first, ISO), four-digit years, minutes and
// seconds in two digits, ':' between them, and no time without a date. The
// runtime's own reading (parse::Date) follows the locale and the two-digit
// year window, so only the scanning is shared.

// hh:nn or hh:nn:ss after the date.
bool ReadTime(TextScanner& scan, DateParts& parts) {
  if (scan.AtEnd()) return true;
  if (scan.SkipBlanks(IsSqlBlank) == 0) return false;
  auto hour = scan.Digits(1, 2);
  if (!hour || !scan.Accept(u':')) return false;
  auto minute = scan.Digits(2, 2);
  if (!minute) return false;
  parts.hour = *hour;
  parts.minute = *minute;
  if (scan.Accept(u':')) {
    auto second = scan.Digits(2, 2);
    if (!second) return false;
    parts.second = *second;
  }
  return scan.AtEnd();
}

// mm/dd/yyyy, or yyyy-mm-dd when the first number has four digits; the same
// separator twice.
std::optional<DateParts> ReadDate(TextView text) {
  TextScanner scan(text);
  size_t firstDigits = 0;
  auto first = scan.Digits(1, 4, &firstDigits);
  char16_t separator = scan.Peek();
  if (!first || !IsDateSeparator(separator) || !scan.Accept(separator)) return std::nullopt;
  auto second = scan.Digits(1, 2);
  if (!second || !scan.Accept(separator)) return std::nullopt;
  DateParts parts;
  if (firstDigits == 4) {
    auto day = scan.Digits(1, 2);
    if (!day) return std::nullopt;
    parts.year = *first;
    parts.month = *second;
    parts.day = *day;
  } else {
    auto year = scan.Digits(4, 4);
    if (!year || firstDigits > 2) return std::nullopt;
    parts.month = *first;
    parts.day = *second;
    parts.year = *year;
  }
  if (!ReadTime(scan, parts)) return std::nullopt;
  return parts;
}

TextView TrimBlanks(TextView text) {
  while (!text.empty() && IsSqlBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSqlBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Two-character operators, read as one token so that each is seen whole.
constexpr TextView kPairs[] = {u"<>", u"<=", u">=", u"||", u"==", u"!=", u"<<", u">>", u"->"};

class Lexer {
 public:
  explicit Lexer(TextView jet) : in_(jet) {}

  std::vector<Token> Run() {
    tokens_.reserve(in_.size() / 4 + 1);
    while (pos_ < in_.size()) {
      char16_t c = in_[pos_];
      size_t start = pos_;
      if (IsSqlBlank(c)) {
        while (pos_ < in_.size() && IsSqlBlank(in_[pos_])) ++pos_;
        Add(TokenKind::Blank, Text(in_.substr(start, pos_ - start)), start);
      } else if (c == u'\'' || c == u'"') {
        Add(TokenKind::String, Quoted(c, kSyntaxInString), start);
      } else if (c == u'`') {
        Add(TokenKind::Name, Quoted(c, kBadBacktick), start);
      } else if (c == u'[') {
        Bracketed();
      } else if (c == u'#') {
        DateLiteral();
      } else if (IsDigit(c) || (c == u'.' && IsDigit(Next(1)) && !AfterOperand())) {
        NumberToken();
      } else if (IsSqlWordChar(c)) {
        while (pos_ < in_.size() && IsSqlWordChar(in_[pos_])) ++pos_;
        Add(TokenKind::Word, Text(in_.substr(start, pos_ - start)), start);
      } else {
        SymbolToken();
      }
    }
    return std::move(tokens_);
  }

 private:
  enum QuoteFault { kSyntaxInString, kBadBacktick };

  char16_t Next(size_t ahead) const {
    return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : u'\0';
  }

  void Add(TokenKind kind, Text text, size_t offset) {
    tokens_.push_back({kind, std::move(text), offset});
  }

  // ".5" is a number; "t.5" or "f(x).5" is not.
  bool AfterOperand() const {
    for (auto it = tokens_.rbegin(); it != tokens_.rend(); ++it) {
      if (it->kind == TokenKind::Blank) continue;
      return it->kind == TokenKind::Word || it->kind == TokenKind::Name ||
             it->kind == TokenKind::Number || it->kind == TokenKind::String ||
             (it->kind == TokenKind::Symbol && it->text == u")");
    }
    return false;
  }

  // The value between the quotes; a quote written twice stands for itself.
  Text Quoted(char16_t quote, QuoteFault fault) {
    size_t start = pos_++;
    Text value;
    while (true) {
      size_t close = in_.find(quote, pos_);
      if (close == TextView::npos) {
        if (fault == kBadBacktick) {
          throw JetError(jet::kInvalidBracketing,
                         u"Invalid bracketing of name '" + Text(in_.substr(start)) + u"'.");
        }
        throw JetError(jet::kSyntaxInExpression, u"Syntax error in string in query expression '" +
                                                     Text(in_.substr(start)) + u"'.");
      }
      value += in_.substr(pos_, close - pos_);
      pos_ = close + 1;
      if (pos_ < in_.size() && in_[pos_] == quote) {
        value += quote;
        ++pos_;
        continue;
      }
      return value;
    }
  }

  // Jet's brackets hold any character but "]" and never double it.
  void Bracketed() {
    size_t close = in_.find(u']', pos_ + 1);
    if (close == TextView::npos) {
      throw JetError(jet::kInvalidBracketing,
                     u"Invalid bracketing of name '" + Text(in_.substr(pos_)) + u"'.");
    }
    Add(TokenKind::Name, Text(in_.substr(pos_ + 1, close - pos_ - 1)), pos_);
    pos_ = close + 1;
  }

  void DateLiteral() {
    size_t close = in_.find(u'#', pos_ + 1);
    TextView literal =
        in_.substr(pos_, close == TextView::npos ? TextView::npos : close + 1 - pos_);
    std::optional<DateParts> parts;
    if (close != TextView::npos)
      parts = ReadDate(TrimBlanks(literal.substr(1, literal.size() - 2)));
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
    Add(TokenKind::Number, RealLiteral(date), pos_);
    pos_ = close + 1;
  }

  // Digits, a decimal point and an exponent, and any letters that cling to
  // them: "1e5", "2.5", but also "12abc", which SQLite refuses as Jet does.
  void NumberToken() {
    size_t start = pos_;
    while (pos_ < in_.size()) {
      char16_t c = in_[pos_];
      bool sign = (c == u'+' || c == u'-') && (in_[pos_ - 1] == u'e' || in_[pos_ - 1] == u'E') &&
                  IsDigit(in_[start]);
      if (!IsSqlWordChar(c) && c != u'.' && !sign) break;
      ++pos_;
    }
    Add(TokenKind::Number, Text(in_.substr(start, pos_ - start)), start);
  }

  void SymbolToken() {
    for (TextView pair : kPairs) {
      if (in_.substr(pos_, 2) == pair) {
        Add(TokenKind::Symbol, Text(pair), pos_);
        pos_ += 2;
        return;
      }
    }
    Add(TokenKind::Symbol, Text(1, in_[pos_]), pos_);
    ++pos_;
  }

  TextView in_;
  size_t pos_ = 0;
  std::vector<Token> tokens_;
};

Text Quote(TextView value, char16_t quote) {
  Text out(1, quote);
  for (char16_t c : value) {
    out += c;
    if (c == quote) out += quote;
  }
  return out + quote;
}

// Would SQLite read the two characters, written side by side, as something
// that neither is alone?
bool WouldJoin(char16_t left, char16_t right) {
  if (IsSqlWordChar(left) && IsSqlWordChar(right)) return true;
  if (left == u'-' && right == u'-') return true;                     // a comment
  if (left == u'/' && right == u'*') return true;                     // a comment
  if (left == right && (left == u'\'' || left == u'"')) return true;  // a doubled quote
  switch (right) {  // an operator of two characters
    case u'=':
      return left == u'<' || left == u'>' || left == u'!' || left == u'=';
    case u'>':
      return left == u'<' || left == u'>' || left == u'-';
    case u'<':
      return left == u'<';
    case u'|':
      return left == u'|';
    default:
      return false;
  }
}

}  // namespace

std::vector<Token> LexJetSql(TextView jet) { return Lexer(jet).Run(); }

Text WriteSqlite(const std::vector<Token>& tokens) {
  Text out;
  for (const Token& token : tokens) {
    Text text;
    switch (token.kind) {
      case TokenKind::String:
        text = Quote(token.text, u'\'');
        break;
      case TokenKind::Name:
        text = Quote(token.text, u'"');
        break;
      default:
        text = token.text;
    }
    if (text.empty()) continue;
    if (!out.empty() && WouldJoin(out.back(), text.front())) out += u' ';
    out += text;
  }
  return out;
}

}  // namespace qm::dbengine
