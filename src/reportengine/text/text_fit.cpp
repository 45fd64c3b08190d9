#include "reportengine/text/text_fit.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "reportengine/text/code_points.h"
#include "reportengine/text/text_layout.h"

namespace qm::reportengine {
namespace {

constexpr double kTwipsPerPoint = 20.0;

bool IsBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }
constexpr char16_t kSoftHyphen = 0x00AD;

// Advances through the font's tables: by the face's plain advances until a
// character that needs shaping is met (the caller then measures again with
// Shape), or the shaped advances of the text.
class Measure {
 public:
  explicit Measure(const Font& font) : font_(font), plain_(font.PlainAdvances()) {}
  // From now on, the advances of `text` as shaped.
  void Shape(TextView text) {
    shaped_ = ShapedAdvances(font_, text);
    plain_ = nullptr;
  }
  // Whether a character that needs shaping was measured by the table (what
  // was measured then does not count).
  bool MetShaping() const { return metShaping_; }
  bool Shaped() const { return !plain_; }
  // The face's plain advances by BMP unit; null once the text is shaped.
  const uint16_t* Plain() const { return plain_; }
  // The advance of the character at `position` and the units it takes.
  uint32_t AdvanceAt(TextView text, size_t position, size_t* units) const {
    if (plain_) {
      *units = 1;
      const uint16_t advance = plain_[text[position]];
      if (advance != Font::kNotPlain) return advance;
      metShaping_ = true;
      return 0;
    }
    if (!shaped_.empty()) {
      CodePointAt(text, position, units);
      return shaped_[position];
    }
    return Slow(CodePointAt(text, position, units));
  }
  // The hyphen drawn where a line breaks at a soft hyphen.
  uint32_t Hyphen() const { return font_.Advance(font_.Glyph(U'-')); }

 private:
  uint32_t Slow(char32_t codePoint) const;

  const Font& font_;
  const uint16_t* plain_;         // the face's plain advances by BMP unit
  std::vector<uint32_t> shaped_;  // by unit, once the text is shaped
  mutable bool metShaping_ = false;
};

uint32_t Measure::Slow(char32_t codePoint) const { return font_.Advance(font_.Glyph(codePoint)); }

const Font& FontOf(const TextStyle& style) {
  if (!style.font || !(style.sizePoints > 0)) {
    throw RunTimeError(err::kInvalidCall, u"A text style needs a font and a size above zero");
  }
  return *style.font;
}

// Units of the line end at `position` (LF, CR LF or a lone CR), 0 if none.
size_t LineEndAt(TextView text, size_t position) {
  if (position >= text.size()) return 0;
  if (text[position] == u'\n') return 1;
  if (text[position] != u'\r') return 0;
  return position + 1 < text.size() && text[position + 1] == u'\n' ? 2 : 1;
}

// A line wrapped at the blank at `blank`: the blanks before it are dropped
// from the line, and the run of blanks from it on is the break, with a line
// end that follows at once (the wrap already ended the line there).
size_t WrapAtBlank(TextView text, size_t start, size_t blank, LineSpan* line) {
  size_t end = blank;
  while (end > start && IsBlank(text[end - 1])) --end;
  *line = {start, end - start};
  size_t next = blank + 1;
  while (next < text.size() && IsBlank(text[next])) ++next;
  return next + LineEndAt(text, next);
}

// The line ends before `position` for want of room, within a line that
// began at `start`: at its last blank, at its last soft hyphen, or between
// characters for a word longer than the line. Returns where the next line
// starts.
template <bool kShaped>
size_t EndForWidth(TextView text, size_t start, size_t position, size_t units, size_t lastBlank,
                   size_t lastHyphen, LineSpan* line) {
  if (IsBlank(text[position])) return WrapAtBlank(text, start, position, line);
  if (kShaped && lastHyphen != TextView::npos &&
      (lastBlank == TextView::npos || lastHyphen > lastBlank)) {
    // The soft hyphen stays as the line's last unit: it is drawn there.
    *line = {start, lastHyphen + 1 - start};
    return lastHyphen + 1;
  }
  if (lastBlank != TextView::npos) return WrapAtBlank(text, start, lastBlank, line);
  // A word longer than the line: broken before this character, which a
  // line too narrow for even one character still takes (and is marked
  // overfull).
  const bool overfull = position == start;
  if (overfull) position += units;
  *line = {start, position - start, overfull};
  // A soft hyphen that had no room for its hyphen is not where the line
  // ends: it is not drawn there.
  if (kShaped && !overfull && text[position - 1] == kSoftHyphen) --line->length;
  return position;
}

// One line from `start` within `limit` (thousandths of the em at the
// style's size), measured from `position` on, `width` and the last blank
// and soft hyphen before it found already; returns where the next line
// starts. Every line takes at least one unit, so breaking always makes
// progress. Only shaped text can hold a soft hyphen (it is not plain), so
// only it looks for one.
template <bool kShaped>
size_t LineFrom(TextView text, size_t start, size_t position, uint64_t width, size_t lastBlank,
                size_t lastHyphen, const Measure& measure, uint64_t limit, LineSpan* line) {
  const size_t size = text.size();
  while (position < size) {
    const char16_t unit = text[position];
    if (unit == u'\n' || unit == u'\r') {
      *line = {start, position - start};
      return position + LineEndAt(text, position);
    }
    size_t units = 1;
    const uint32_t advance = measure.AdvanceAt(text, position, &units);
    if (width + advance > limit) {
      return EndForWidth<kShaped>(text, start, position, units, lastBlank, lastHyphen, line);
    }
    if (IsBlank(unit)) lastBlank = position;
    if constexpr (kShaped) {
      // The last soft hyphen where the line could end with a hyphen that fits.
      if (unit == kSoftHyphen && position > start && width + measure.Hyphen() <= limit) {
        lastHyphen = position;
      }
    }
    width += advance;
    position += units;
  }
  *line = {start, position - start};
  return position;
}

template <bool kShaped>
size_t NextLine(TextView text, size_t start, const Measure& measure, uint64_t limit,
                LineSpan* line) {
  return LineFrom<kShaped>(text, start, start, 0, TextView::npos, TextView::npos, measure, limit,
                           line);
}

// NextLine<false> by the face's plain advances, which the line ends are
// not among: one lookup and one test per unit, until a unit that is not
// plain, from where the line is measured as NextLine measures it.
size_t NextPlainLine(TextView text, size_t start, const uint16_t* plain, const Measure& measure,
                     uint64_t limit, LineSpan* line) {
  uint64_t width = 0;
  size_t lastBlank = TextView::npos;
  size_t position = start;
  const size_t size = text.size();
  for (; position < size; ++position) {
    const char16_t unit = text[position];
    const uint16_t advance = plain[unit];
    if (advance == Font::kNotPlain) break;
    if (width + advance > limit) {
      return EndForWidth<false>(text, start, position, 1, lastBlank, TextView::npos, line);
    }
    if (IsBlank(unit)) lastBlank = position;
    width += advance;
  }
  return LineFrom<false>(text, start, position, width, lastBlank, TextView::npos, measure, limit,
                         line);
}

// Into `lines` (emptied first, its room reused), the lines of `text`.
void LinesOf(TextView text, const Measure& measure, uint64_t limit, size_t maxLines,
             size_t* position, std::vector<LineSpan>* lines) {
  lines->clear();
  size_t at = 0;
  const uint16_t* plain = measure.Plain();
  while (at < text.size() && (maxLines == 0 || lines->size() < maxLines)) {
    LineSpan& line = lines->emplace_back();
    if (measure.Shaped()) {
      at = NextLine<true>(text, at, measure, limit, &line);
    } else {
      at = NextPlainLine(text, at, plain, measure, limit, &line);
    }
  }
  *position = at;
}

// The lines of the piece that ends at `end`, as BreakLines breaks the
// piece alone: the lines of the whole text that lie in it. Plain text is
// measured unit by unit, so what follows the piece changed none of them;
// a shaped text's advances may depend on it, so its lines are not kept.
void KeepPieceLines(std::vector<LineSpan>* lines, size_t end, bool shaped) {
  if (shaped || lines->empty() || lines->back().start + lines->back().length != end) {
    lines->clear();
    return;
  }
  // An empty last line starts where the piece ends: the piece has no such line.
  while (!lines->empty() && lines->back().start >= end) lines->pop_back();
}

// Shaping costs far more than the table, and a long note's remainder may
// be huge: with a limit on the lines, only a window of the text is shaped,
// widened until the lines end well inside it. A character's shape depends
// on the few around it; what lies past the margin could still change the
// direction found for the text (the paragraph's, a bracket's pair), which
// orders a line rather than widening it, and each line is drawn as laid
// out on its own in any case.
constexpr size_t kFirstWindow = 512;
constexpr size_t kWindowMargin = 64;

TextView WindowOf(TextView text, size_t units) {
  if (units >= text.size()) return text;
  if (IsHighSurrogate(text[units - 1])) ++units;  // a pair stays whole
  return text.substr(0, units);
}

void ShapedLines(TextView text, Measure& measure, uint64_t limit, size_t maxLines, size_t* position,
                 std::vector<LineSpan>* lines) {
  for (size_t window = maxLines == 0 ? text.size() : kFirstWindow;; window *= 2) {
    const TextView part = WindowOf(text, window);
    measure.Shape(part);
    LinesOf(part, measure, limit, maxLines, position, lines);
    if (part.size() == text.size() || *position + kWindowMargin <= part.size()) return;
  }
}

// Advances are thousandths of the em: the width in the same unit. Widths
// are whole numbers: one is within the limit when it is within the
// limit's whole part.
uint64_t WidthLimit(const TextStyle& style, int32_t widthTwips) {
  const double limit =
      std::max(0.0, widthTwips / kTwipsPerPoint * 1000.0 / style.sizePoints) + 1e-6;
  return static_cast<uint64_t>(std::min(std::floor(limit), 1e18));
}

// BreakLines into `lines`, telling whether the text needed shaping.
void BreakLinesOf(TextView text, const Font& font, uint64_t limit, size_t maxLines,
                  size_t* consumed, bool* shaped, std::vector<LineSpan>* lines) {
  Measure measure(font);
  size_t position = 0;
  LinesOf(text, measure, limit, maxLines, &position, lines);
  if (measure.MetShaping()) ShapedLines(text, measure, limit, maxLines, &position, lines);
  if (consumed) *consumed = position;
  *shaped = measure.Shaped();
}

}  // namespace

std::vector<LineSpan> BreakLines(TextView text, const TextStyle& style, int32_t widthTwips,
                                 size_t maxLines, size_t* consumed) {
  const Font& font = FontOf(style);
  bool shaped = false;
  std::vector<LineSpan> lines;
  BreakLinesOf(text, font, WidthLimit(style, widthTwips), maxLines, consumed, &shaped, &lines);
  return lines;
}

size_t LinesThatFit(const TextStyle& style, int32_t heightTwips) {
  const double lineHeight = FontOf(style).LineHeight(style.sizePoints);
  const double lines = std::floor(heightTwips / kTwipsPerPoint / lineHeight + 1e-9);
  return lines >= 1 ? static_cast<size_t>(lines) : 1;
}

FitBox FitBoxOf(const TextStyle& style, int32_t widthTwips, int32_t heightTwips) {
  FitBox box;
  box.lines = LinesThatFit(style, heightTwips);
  box.font = style.font;
  box.limit = WidthLimit(style, widthTwips);
  return box;
}

bool CutToBox(TextView text, const FitBox& box, BoxCut* cut) {
  size_t consumed = 0;
  bool shaped = false;
  std::vector<LineSpan>& lines = cut->lines;
  BreakLinesOf(text, *box.font, box.limit, box.lines, &consumed, &shaped, &lines);
  // The piece ends before the first line that does not fit.
  const auto overfull =
      std::find_if(lines.begin(), lines.end(), [](const LineSpan& line) { return line.overfull; });
  if (overfull == lines.begin() && overfull != lines.end()) return false;
  if (overfull != lines.end()) {
    consumed = overfull->start;
    lines.erase(overfull, lines.end());
  }
  size_t end = lines.empty() ? 0 : lines.back().start + lines.back().length;
  KeepPieceLines(&lines, end, shaped || end == 0);
  // Only blanks or line ends fitted: the piece is those, shown as an empty
  // field, so that the call still hands back a piece and makes progress
  // (and breaks its own way).
  if (end == 0) end = consumed;
  cut->pieceEnd = end;
  cut->restStart = consumed;
  return true;
}

bool CutToBox(TextView text, const TextStyle& style, int32_t widthTwips, int32_t heightTwips,
              BoxCut* cut) {
  return CutToBox(text, FitBoxOf(style, widthTwips, heightTwips), cut);
}

bool FitToBox(TextView text, const TextStyle& style, int32_t widthTwips, int32_t heightTwips,
              Text* fitted, Text* rest) {
  BoxCut cut;
  if (!CutToBox(text, style, widthTwips, heightTwips, &cut)) return false;
  // Both parts are copied before either is stored: `text` may view the
  // very string that receives the fitted part.
  Text remainder(text.substr(cut.restStart));
  Text piece(text.substr(0, cut.pieceEnd));
  *fitted = std::move(piece);
  *rest = std::move(remainder);
  return true;
}

bool HasInk(TextView text) { return text.find_first_not_of(u" \t\r\n") != TextView::npos; }

}  // namespace qm::reportengine
