#include <cstdint>
#include <initializer_list>

#include "core/error.h"
#include "data/general.h"

namespace qm::General {

namespace {

// Positions and counts are 16-bit signed integers.
constexpr size_t kLargestPosition = 32767;

void CheckPosition(size_t position) {
  if (position > kLargestPosition) throw RuntimeError(err::kOverflow);
}

bool HasEvenApostrophes(const Text& sql) {
  size_t count = 0;
  for (size_t at = sql.find(u'\''); at != Text::npos; at = sql.find(u'\'', at + 1)) {
    CheckPosition(at + 1);
    ++count;
    CheckPosition(count);
  }
  return count % 2 == 0;
}

bool ContainsAny(TextView window, std::initializer_list<TextView> needles) {
  for (TextView needle : needles)
    if (FindNoCase(window, needle) != TextView::npos) return true;
  return false;
}

// `p` is the apostrophe's 1-based position in `sql`.
bool OpensValue(const Text& sql, size_t p) {
  if (p <= 1) return false;
  const size_t first = p > 3 ? p - 3 : 1;  // as many as there are, up to three
  const TextView before = TextView(sql).substr(first - 1, p - first);
  return ContainsAny(before, {u"=", u"<", u">", u"ke"});
}

bool ClosesValue(const Text& sql, size_t p) {
  const size_t length = sql.size();
  if (length < 4 || p >= length - 4) return false;  // needs five characters after it
  const TextView after = TextView(sql).substr(p, 4);
  return ContainsAny(after, {u" and", u"  an", u" or ", u" ord"});
}

bool IsDelimiter(const Text& sql, size_t p) {
  return OpensValue(sql, p) || ClosesValue(sql, p) || p == sql.size();
}

}  // namespace

Text PrepareSql(Text& sql) {
  sql = ReplaceAll(sql, u"false", u"0");
  sql = ReplaceAll(sql, u"true", u"-1");
  if (HasEvenApostrophes(sql)) return sql;

  // Each apostrophe is judged in the text as it stands at that moment, with
  // the pairs made so far.
  size_t from = 0;
  for (size_t at = sql.find(u'\'', from); at != Text::npos; at = sql.find(u'\'', from)) {
    const size_t p = at + 1;
    CheckPosition(p);
    if (IsDelimiter(sql, p)) {
      from = p;
    } else {
      sql.insert(at + 1, 1, u'\'');
      from = p + 1;
    }
  }
  return sql;
}

}  // namespace qm::General
