// Breaking text into the lines of a field's box: the one algorithm both
// FitText and the page layout use, so the PDF shows the lines that fitting
// counted.
#pragma once

#include <cstdint>
#include <vector>

#include "core/text.h"
#include "reportengine/text/font.h"

namespace qm::reportengine {

struct TextStyle {
  std::shared_ptr<const Font> font;
  double sizePoints = 10;
};

struct LineSpan {
  size_t start = 0;   // into the text, in 16-bit units
  size_t length = 0;  // without the break (blank or line end) that ends it
  // The line is one character wider than the whole width: it was taken so
  // that breaking makes progress, but it does not fit.
  bool overfull = false;
};

// Lines of `text` within `widthTwips`: broken at blanks, a word longer than
// the width broken between characters, CR LF and LF honoured. At most
// `maxLines` lines (0: no limit). `consumed` receives the units the lines
// take up, breaks included, so text.substr(consumed) is what did not fit.
std::vector<LineSpan> BreakLines(TextView text, const TextStyle& style, int32_t widthTwips,
                                 size_t maxLines, size_t* consumed);

// How many lines of the style fit a box `heightTwips` high (at least one).
size_t LinesThatFit(const TextStyle& style, int32_t heightTwips);

// Where FitText cuts a text: the fitted part is text.substr(0, pieceEnd),
// the remainder text.substr(restStart) (the break between them belongs to
// neither).
struct BoxCut {
  size_t pieceEnd = 0;
  size_t restStart = 0;
  // The fitted part's lines as BreakLines breaks that part alone, so that
  // drawing it need not break it again; empty when they are not known (a
  // text that needs shaping, a part of line ends alone).
  std::vector<LineSpan> lines;
};

// A box as fitting measures it, found once for the box and its style and
// used for every text cut to it.
struct FitBox {
  std::shared_ptr<const Font> font;
  uint64_t limit = 0;  // the width, in thousandths of the em at the style's size
  size_t lines = 1;    // LinesThatFit
};
// Fails (kInvalidCall) for a style without a font or a size.
FitBox FitBoxOf(const TextStyle& style, int32_t widthTwips, int32_t heightTwips);

// FitText: the leading part of `text` that fits the box and the remainder;
// the fitted part is never empty when `text` is not. False, with nothing
// stored, when the box is too narrow for the character the text goes on
// with: no piece would fit, and a caller that went on would never end.
// Only the lines the box holds are looked at, not the whole remainder.
bool CutToBox(TextView text, const TextStyle& style, int32_t widthTwips, int32_t heightTwips,
              BoxCut* cut);
// The same in a box measured already; the room of `cut`'s lines is reused.
bool CutToBox(TextView text, const FitBox& box, BoxCut* cut);
bool FitToBox(TextView text, const TextStyle& style, int32_t widthTwips, int32_t heightTwips,
              Text* fitted, Text* rest);

// Whether anything but blanks and line ends is in `text`.
bool HasInk(TextView text);

}  // namespace qm::reportengine
