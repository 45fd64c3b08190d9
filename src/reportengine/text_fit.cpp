#include "reportengine/text_fit.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "core/error.h"
#include "reportengine/code_points.h"
#include "reportengine/font_face.h"
#include "reportengine/text_layout.h"

namespace qm::reportengine {
namespace {

constexpr double kTwipsPerPoint = 20.0;

bool IsBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }
constexpr char16_t kSoftHyphen = 0x00AD;

// Plain text but for its line ends, which the breaker takes before it
// measures.
bool IsPlainParagraphs(const FontFace& face, TextView text) {
  for (char16_t unit : text) {
    if (!face.PlainUnit(unit) && unit != u'\n' && unit != u'\r') return false;
  }
  return true;
}

// Advances through the font's tables, without a virtual call when the font
// is one of ours; for text that needs shaping, the shaped advances.
class Measure {
 public:
  Measure(const Font& font, TextView text)
      : font_(font),
        face_(typeid(font) == typeid(FontFace) ? static_cast<const FontFace*>(&font) : nullptr) {
    if (face_ && !IsPlainParagraphs(*face_, text)) shaped_ = ShapedAdvances(*face_, text);
    bmp_ = face_ && shaped_.empty() ? face_->BmpAdvances() : nullptr;
    hyphen_ = face_ ? face_->AdvanceOf(face_->GlyphOf(U'-')) : font.Advance(font.Glyph(U'-'));
  }
  // The advance of the character at `position` and the units it takes.
  uint32_t AdvanceAt(TextView text, size_t position, size_t* units) const {
    const char16_t unit = text[position];
    if (bmp_ && !IsHighSurrogate(unit)) {
      *units = 1;
      return bmp_[unit];
    }
    if (!shaped_.empty()) {
      CodePointAt(text, position, units);
      return shaped_[position];
    }
    return Slow(CodePointAt(text, position, units));
  }
  // The hyphen drawn where a line breaks at a soft hyphen.
  uint32_t Hyphen() const { return hyphen_; }

 private:
  uint32_t Slow(char32_t codePoint) const;

  const Font& font_;
  const FontFace* face_;
  const uint16_t* bmp_ = nullptr;  // our face's advances by BMP code point
  std::vector<uint32_t> shaped_;   // by unit, when the text is shaped
  uint32_t hyphen_ = 0;
};

uint32_t Measure::Slow(char32_t codePoint) const {
  if (face_) return face_->AdvanceOf(face_->GlyphOf(codePoint));
  return font_.Advance(font_.Glyph(codePoint));
}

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

// One line from `start` within `limit` (thousandths of the em at the
// style's size); returns where the next line starts. Every line takes at
// least one unit, so breaking always makes progress.
size_t NextLine(TextView text, size_t start, const Measure& measure, uint64_t limit,
                LineSpan* line) {
  uint64_t width = 0;
  size_t lastBlank = TextView::npos;
  // The last soft hyphen where the line could end with a hyphen that fits.
  size_t lastHyphen = TextView::npos;
  size_t position = start;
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
      if (IsBlank(unit)) return WrapAtBlank(text, start, position, line);
      if (lastHyphen != TextView::npos && (lastBlank == TextView::npos || lastHyphen > lastBlank)) {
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
      // A soft hyphen that had no room for its hyphen is not where the
      // line ends: it is not drawn there.
      if (!overfull && text[position - 1] == kSoftHyphen) --line->length;
      return position;
    }
    if (IsBlank(unit)) lastBlank = position;
    if (unit == kSoftHyphen && position > start && width + measure.Hyphen() <= limit) {
      lastHyphen = position;
    }
    width += advance;
    position += units;
  }
  *line = {start, position - start};
  return position;
}

}  // namespace

std::vector<LineSpan> BreakLines(TextView text, const TextStyle& style, int32_t widthTwips,
                                 size_t maxLines, size_t* consumed) {
  const Measure measure(FontOf(style), text);
  // Advances are thousandths of the em: the width in the same unit.
  // Widths are whole numbers: one is within the limit when it is within
  // the limit's whole part.
  const double limit =
      std::max(0.0, widthTwips / kTwipsPerPoint * 1000.0 / style.sizePoints) + 1e-6;
  const auto wholeLimit = static_cast<uint64_t>(std::min(std::floor(limit), 1e18));
  std::vector<LineSpan> lines;
  size_t position = 0;
  while (position < text.size() && (maxLines == 0 || lines.size() < maxLines)) {
    position = NextLine(text, position, measure, wholeLimit, &lines.emplace_back());
  }
  if (consumed) *consumed = position;
  return lines;
}

size_t LinesThatFit(const TextStyle& style, int32_t heightTwips) {
  const double lineHeight = FontOf(style).LineHeight(style.sizePoints);
  const double lines = std::floor(heightTwips / kTwipsPerPoint / lineHeight + 1e-9);
  return lines >= 1 ? static_cast<size_t>(lines) : 1;
}

bool FitToBox(TextView text, const TextStyle& style, int32_t widthTwips, int32_t heightTwips,
              Text* fitted, Text* rest) {
  size_t consumed = 0;
  std::vector<LineSpan> lines =
      BreakLines(text, style, widthTwips, LinesThatFit(style, heightTwips), &consumed);
  // The piece ends before the first line that does not fit.
  const auto overfull =
      std::find_if(lines.begin(), lines.end(), [](const LineSpan& line) { return line.overfull; });
  if (overfull == lines.begin() && overfull != lines.end()) return false;
  if (overfull != lines.end()) {
    consumed = overfull->start;
    lines.erase(overfull, lines.end());
  }
  size_t end = lines.empty() ? 0 : lines.back().start + lines.back().length;
  // Only blanks or line ends fitted: the piece is those, shown as an empty
  // field, so that the call still hands back a piece and makes progress.
  if (end == 0) end = consumed;
  // Both parts are copied before either is stored: `text` may view the
  // very string that receives the fitted part.
  Text remainder(text.substr(consumed));
  Text piece(text.substr(0, end));
  *fitted = std::move(piece);
  *rest = std::move(remainder);
  return true;
}

bool HasInk(TextView text) { return text.find_first_not_of(u" \t\r\n") != TextView::npos; }

}  // namespace qm::reportengine
