#include "reportengine/text_fit.h"

#include <algorithm>
#include <cmath>

#include "core/error.h"
#include "reportengine/code_points.h"
#include "reportengine/font_face.h"

namespace qm::reportengine {
namespace {

constexpr double kTwipsPerPoint = 20.0;

bool IsBlank(char16_t unit) { return unit == u' ' || unit == u'\t'; }

// Advances through the font's tables, without a virtual call when the font
// is one of ours.
class Measure {
 public:
  explicit Measure(const Font& font) : font_(font), face_(dynamic_cast<const FontFace*>(&font)) {}
  uint32_t Advance(char32_t codePoint) const {
    return face_ ? face_->AdvanceOf(face_->GlyphOf(codePoint))
                 : font_.Advance(font_.Glyph(codePoint));
  }

 private:
  const Font& font_;
  const FontFace* face_;
};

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
size_t NextLine(TextView text, size_t start, const Measure& measure, double limit, LineSpan* line) {
  uint64_t width = 0;
  size_t lastBlank = TextView::npos;
  size_t position = start;
  while (position < text.size()) {
    if (size_t lineEnd = LineEndAt(text, position)) {
      *line = {start, position - start};
      return position + lineEnd;
    }
    size_t units = 1;
    const char32_t codePoint = CodePointAt(text, position, &units);
    const uint32_t advance = measure.Advance(codePoint);
    if (static_cast<double>(width + advance) > limit) {
      if (IsBlank(text[position])) return WrapAtBlank(text, start, position, line);
      if (lastBlank != TextView::npos) return WrapAtBlank(text, start, lastBlank, line);
      // A word longer than the line: broken before this character, which a
      // line too narrow for even one character still takes.
      if (position == start) position += units;
      *line = {start, position - start};
      return position;
    }
    if (IsBlank(text[position])) lastBlank = position;
    width += advance;
    position += units;
  }
  *line = {start, position - start};
  return position;
}

}  // namespace

std::vector<LineSpan> BreakLines(TextView text, const TextStyle& style, int32_t widthTwips,
                                 size_t maxLines, size_t* consumed) {
  const Measure measure(FontOf(style));
  // Advances are thousandths of the em: the width in the same unit.
  const double limit =
      std::max(0.0, widthTwips / kTwipsPerPoint * 1000.0 / style.sizePoints) + 1e-6;
  std::vector<LineSpan> lines;
  size_t position = 0;
  while (position < text.size() && (maxLines == 0 || lines.size() < maxLines)) {
    position = NextLine(text, position, measure, limit, &lines.emplace_back());
  }
  if (consumed) *consumed = position;
  return lines;
}

size_t LinesThatFit(const TextStyle& style, int32_t heightTwips) {
  const double lineHeight = FontOf(style).LineHeight(style.sizePoints);
  const double lines = std::floor(heightTwips / kTwipsPerPoint / lineHeight + 1e-9);
  return lines >= 1 ? static_cast<size_t>(lines) : 1;
}

void FitToBox(TextView text, const TextStyle& style, int32_t widthTwips, int32_t heightTwips,
              Text* fitted, Text* rest) {
  size_t consumed = 0;
  const std::vector<LineSpan> lines =
      BreakLines(text, style, widthTwips, LinesThatFit(style, heightTwips), &consumed);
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
}

}  // namespace qm::reportengine
