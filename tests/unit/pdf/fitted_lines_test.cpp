// The lines FitText hands on with a piece are drawn in place of breaking
// the piece again: they must be the very lines the piece breaks into.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "reportengine/text/text_fit.h"

namespace qm::reportengine {
namespace {

bool SameLines(const std::vector<LineSpan>& a, const std::vector<LineSpan>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].start != b[i].start || a[i].length != b[i].length || a[i].overfull != b[i].overfull) {
      return false;
    }
  }
  return true;
}

TEST(FittedLines, AreTheLinesThePieceBreaksIntoAlone) {
  const TextStyle style{Font::Find("DejaVu Sans", false, false), 10};
  const int32_t lineHeight =
      static_cast<int32_t>(std::ceil(style.font->LineHeight(style.sizePoints) * 20));
  struct Case {
    const char* name;
    Text text;
    int32_t width;      // twips
    size_t lines;       // the box holds
    bool known = true;  // whether the lines are handed on
  };
  const Case cases[] = {
      {"wrapped at a blank", u"Annual service of the boiler; parts and labour", 1500, 1},
      {"several lines", u"Annual service of the boiler; parts and labour; call-out", 1500, 3},
      {"blanks before the break", u"gutter      repair      and more words", 1200, 1},
      {"a word longer than the box", u"Supercalifragilisticexpialidocious sets", 900, 2},
      {"line ends", u"first\nsecond\r\nthird\rfourth", 3000, 2},
      {"an empty line at the end of the box", u"first\n\nthird", 3000, 2},
      {"all of it fits", u"short note  ", 3000, 1},
      {"blanks before a line end", u"     \n\nwords", 3000, 1},
      {"only a line end fits", u"\n\nwords", 3000, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxCut cut;
    cut.lines = {{9, 9, true}};  // stale: replaced
    ASSERT_TRUE(CutToBox(c.text, style, c.width, lineHeight * static_cast<int32_t>(c.lines), &cut));
    const Text fitted = c.text.substr(0, cut.pieceEnd);
    const std::vector<LineSpan>& kept = cut.lines;
    ASSERT_EQ(!kept.empty(), c.known);
    if (!c.known) continue;  // the piece is broken when drawn
    size_t consumed = 0;
    const std::vector<LineSpan> alone = BreakLines(fitted, style, c.width, c.lines, &consumed);
    EXPECT_TRUE(SameLines(kept, alone));
    EXPECT_EQ(consumed, fitted.size());
  }
}

// A shaped text's advances depend on what follows the piece: its lines are
// not handed on.
TEST(FittedLines, AreNotKeptForShapedText) {
  const TextStyle style{Font::Find("DejaVu Sans", false, false), 10};
  const int32_t height = static_cast<int32_t>(std::ceil(style.font->LineHeight(10) * 20));
  BoxCut cut;
  ASSERT_TRUE(
      CutToBox(u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "
               u"\u0645\u0631\u062D\u0628\u0627",
               style, 900, height, &cut));
  EXPECT_GT(cut.pieceEnd, 0u);
  EXPECT_TRUE(cut.lines.empty());
}

}  // namespace
}  // namespace qm::reportengine
