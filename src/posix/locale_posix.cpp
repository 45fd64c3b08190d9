/*
 * Reads date, time and number formats from the system's locale data and reduces them to a short
 * date pattern, separators, month names and a decimal sign. Both public functions first cut a
 * strftime format into literal text and fields, with the shorthand conversions already expanded;
 * one maps the fields to pattern letters, the other looks at the literals between them. The
 * constructor does all the reading, and decodes each format or name from its locale's code set
 * before using it.
 */
#include "posix/locale_posix.h"

#include <langinfo.h>

#include <vector>

#include "posix/environment_locale.h"
#include "posix/text_codec_posix.h"

namespace qm::posix {

namespace {

// One piece of a strftime format: a conversion ("%d") or literal text.
struct Token {
  bool isField = false;
  char16_t conversion = 0;
  bool unpadded = false;  // "%-d": no leading zero
  Text literal;
};

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The conversions that stand for several fields.
TextView Composite(char16_t conversion) {
  switch (conversion) {
    case u'D':
      return u"%m/%d/%y";
    case u'F':
      return u"%Y-%m-%d";
    case u'T':
      return u"%H:%M:%S";
    case u'R':
      return u"%H:%M";
    default:
      return {};
  }
}

void AppendLiteral(std::vector<Token>& tokens, char16_t c) {
  if (tokens.empty() || tokens.back().isField) tokens.push_back(Token{});
  tokens.back().literal.push_back(c);
}

void Tokenize(TextView format, std::vector<Token>& tokens) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%' || i + 1 == format.size()) {
      AppendLiteral(tokens, format[i]);
      continue;
    }
    // Flags, a width and the E/O modifiers change the look, not the field.
    size_t at = i + 1;
    bool unpadded = false;
    // For "%-d", at starts on the "-", which sets unpadded, and stops on the d, which is the
    // conversion.
    while (at < format.size() && (TextView(u"-_0^#").find(format[at]) != TextView::npos ||
                                  (format[at] >= u'0' && format[at] <= u'9'))) {
      unpadded = unpadded || format[at] == u'-';
      ++at;
    }
    if (at < format.size() && (format[at] == u'E' || format[at] == u'O')) ++at;
    // A format that ends inside a conversion, such as "%-", ends the list here, while a lone "%"
    // at the end was taken as literal text above.
    if (at == format.size()) break;
    const char16_t conversion = format[at];
    i = at;
    if (conversion == u'%') {
      AppendLiteral(tokens, u'%');
    } else if (TextView expansion = Composite(conversion); !expansion.empty()) {
      // None of the expansions contains a shorthand itself, so this goes one level deep; flags
      // given to the shorthand are not passed on.
      Tokenize(expansion, tokens);
    } else {
      tokens.push_back(Token{true, conversion, unpadded, {}});
    }
  }
}

std::vector<Token> Tokenize(TextView format) {
  std::vector<Token> tokens;
  Tokenize(format, tokens);
  return tokens;
}

// The pattern letters of a date field; empty for fields a short date
// pattern cannot hold (weekday and month names).
TextView PatternOf(const Token& field) {
  switch (field.conversion) {
    case u'd':
      return field.unpadded ? u"d" : u"dd";
    case u'e':
      return u"d";
    case u'm':
      return field.unpadded ? u"M" : u"MM";
    case u'y':
      return u"yy";
    case u'Y':
    case u'G':
      return u"yyyy";
    default:
      return {};
  }
}

Text Decode(const char* bytes, const std::string& codeSet) {
  return DecodeText(bytes == nullptr ? "" : bytes, codeSet);
}

}  // namespace

Text ShortDatePattern(TextView dateFormat) {
  Text pattern;
  bool hasField = false;
  for (const Token& token : Tokenize(dateFormat)) {
    if (!token.isField) {
      pattern += token.literal;
    } else if (TextView letters = PatternOf(token); !letters.empty()) {
      pattern += letters;
      hasField = true;
    }
  }
  // The C locale's pattern, for a format without a day, month or year.
  return hasField ? pattern : Text(u"MM/dd/yy");
}

char16_t FieldSeparator(TextView format, char16_t fallback) {
  bool afterField = false;
  Text between;
  for (const Token& token : Tokenize(format)) {
    if (!token.isField) {
      if (afterField) between += token.literal;
      continue;
    }
    // Text before the first field or after the last is not looked at. "%H.%M" gives "."; in
    // "%Hh%M:%S" the h is passed over and ":" is returned.
    for (char16_t c : between)
      if (!IsAsciiLetter(c)) return c;
    afterField = true;
    between.clear();
  }
  return fallback;
}

PosixLocaleSource::PosixLocaleSource() {
  // The names are in the code set of the locale that provides them.
  const LocaleHandle time(LC_TIME_MASK | LC_CTYPE_MASK, EnvironmentLocaleName("LC_TIME"));
  const std::string timeCodeSet = ::nl_langinfo_l(CODESET, time.get());
  const Text dateFormat = Decode(::nl_langinfo_l(D_FMT, time.get()), timeCodeSet);
  locale_.shortDate = ShortDatePattern(dateFormat);
  locale_.dateSeparator = FieldSeparator(dateFormat, u'/');

  Text timeFormat = Decode(::nl_langinfo_l(T_FMT, time.get()), timeCodeSet);
  const Text amPmFormat = Decode(::nl_langinfo_l(T_FMT_AMPM, time.get()), timeCodeSet);
  const Text twelveHour = amPmFormat.empty() ? Text(u"%I:%M:%S %p") : amPmFormat;
  // Left as it is, "%r" would count as one field and hide the separators inside it. With no
  // twelve-hour format in the locale, "%r" becomes "%I:%M:%S %p", which gives ":". The search
  // resumes behind the inserted text, so a "%r" within that text cannot make the loop endless.
  for (size_t at = timeFormat.find(u"%r"); at != Text::npos;
       at = timeFormat.find(u"%r", at + twelveHour.size()))
    timeFormat.replace(at, 2, twelveHour);
  locale_.timeSeparator = FieldSeparator(timeFormat, u':');

  // ABMON_1 + month relies on the twelve constants being consecutive. A month without a name keeps
  // the entry locale_ already holds.
  for (int month = 0; month < 12; ++month) {
    const Text name =
        Decode(::nl_langinfo_l(static_cast<nl_item>(ABMON_1 + month), time.get()), timeCodeSet);
    if (!name.empty()) locale_.monthAbbreviations[static_cast<size_t>(month)] = name;
  }

  // LC_NUMERIC may name another locale than LC_TIME, so the decimal sign is decoded with that
  // locale's own code set.
  const LocaleHandle numeric(LC_NUMERIC_MASK | LC_CTYPE_MASK, EnvironmentLocaleName("LC_NUMERIC"));
  const Text radix =
      Decode(::nl_langinfo_l(RADIXCHAR, numeric.get()), ::nl_langinfo_l(CODESET, numeric.get()));
  if (!radix.empty()) locale_.decimalSign = radix.front();
}

}  // namespace qm::posix
