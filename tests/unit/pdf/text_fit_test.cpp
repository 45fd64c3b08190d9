#include "reportengine/text/text_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/error.h"

namespace qm::reportengine {
namespace {

class TextFit : public testing::Test {
 protected:
  TextStyle style{Font::Find("DejaVu Sans", false, false), 10};

  // A field just wide enough for `sample` (a hair over its width).
  int32_t WidthFor(TextView sample) const {
    return static_cast<int32_t>(std::ceil(style.font->Width(sample, style.sizePoints) * 20)) + 1;
  }
  // A field just high enough for that many lines.
  int32_t HeightFor(size_t lines) const {
    return static_cast<int32_t>(std::ceil(style.font->LineHeight(style.sizePoints) * 20 * lines));
  }
  bool IsBreak(TextView between) const {
    return between.find_first_not_of(u" \t\r\n") == TextView::npos;
  }
};

std::string Show(TextView text) {
  std::string out;
  for (char16_t c : text) {
    if (c == u'\r') {
      out += "\\r";
    } else if (c == u'\n') {
      out += "\\n";
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\u" + std::to_string(static_cast<unsigned>(c));
    }
  }
  return out;
}

TEST_F(TextFit, PiecesOfOneCall) {
  const Text alphas10 = u"alpha alpha alpha alpha alpha alpha alpha alpha alpha alpha";
  struct Case {
    const char* name;
    Text text;
    Text widthSample;  // the field is just wide enough for this
    size_t lines;      // the field is just high enough for this many lines
    Text fitted;
    Text rest;
  };
  const Case cases[] = {
      {"empty text", u"", u"alpha", 1, u"", u""},
      {"text that fits whole", u"alpha alpha", u"alpha alpha alpha", 1, u"alpha alpha", u""},
      {"long note, one-line box", alphas10, u"alpha alpha alpha", 1, u"alpha alpha alpha",
       u"alpha alpha alpha alpha alpha alpha alpha"},
      {"long note, three-line box", alphas10, u"alpha alpha alpha", 3,
       u"alpha alpha alpha alpha alpha alpha alpha alpha alpha", u"alpha"},
      {"blanks at the wrap are the break", u"alpha alpha alpha    alpha", u"alpha alpha alpha", 1,
       u"alpha alpha alpha", u"alpha"},
      {"trailing blanks before the wrap are dropped", u"alpha  alpha", u"alpha ", 1, u"alpha",
       u"alpha"},
      {"word longer than the field", u"mmmmmmmmmmmmmmmm tail", u"mmmmmmmmmm", 1, u"mmmmmmmmmm",
       u"mmmmmm tail"},
      {"word longer than the field, three lines", u"mmmmmmmmmmmmmmmmmmmmmmmm", u"mmmmmmmmmm", 3,
       u"mmmmmmmmmmmmmmmmmmmmmmmm", u""},
      {"CR LF ends a line", u"one\r\ntwo\r\nthree", u"alpha alpha alpha", 1, u"one",
       u"two\r\nthree"},
      {"CR LF in a three-line box", u"one\r\ntwo\r\nthree\r\nfour", u"alpha alpha alpha", 3,
       u"one\r\ntwo\r\nthree", u"four"},
      {"LF ends a line", u"one\ntwo", u"alpha alpha alpha", 1, u"one", u"two"},
      {"a final line end leaves nothing", u"one\r\n", u"alpha alpha alpha", 1, u"one", u""},
      {"a blank line is a piece of its own", u"\r\n\r\nnext", u"alpha", 1, u"\r\n", u"\r\nnext"},
      {"blank line inside three lines", u"one\n\ntwo\nthree", u"alpha", 3, u"one\n\ntwo", u"three"},
      {"a wrap just before a line end takes it", u"alpha alpha \nbeta", u"alpha alpha", 1,
       u"alpha alpha", u"beta"},
      {"a surrogate pair is never split", u"\U0001D400\U0001D400\U0001D400",
       u"\U0001D400\U0001D400", 1, u"\U0001D400\U0001D400", u"\U0001D400"},
      {"non-ASCII text", u"M\u00FCller & S\u00F6hne \u2013 12 \u20AC", u"M\u00FCller & S\u00F6hne",
       1, u"M\u00FCller & S\u00F6hne", u"\u2013 12 \u20AC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Text fitted = u"stale";
    Text rest = u"stale";
    EXPECT_TRUE(
        FitToBox(c.text, style, WidthFor(c.widthSample), HeightFor(c.lines), &fitted, &rest));
    EXPECT_EQ(Show(fitted), Show(c.fitted));
    EXPECT_EQ(Show(rest), Show(c.rest));
  }
}

// A piece that does not fit is no piece: a caller that printed it would
// show a character cut by its neighbours, one per section, without end.
TEST_F(TextFit, FieldNarrowerThanOneCharacterFitsNothingAndSaysSo) {
  struct Case {
    Text text;
    bool fits;    // a first piece fits
    Text fitted;  // then: that piece, and the rest
    Text rest;
  };
  const Case cases[] = {
      {u"ab", false, u"", u""},
      {u"\U0001D400b", false, u"", u""},
      {u" b", true, u" ", u"b"},  // the blank is a break, not a character to show
      {u"\nb", true, u"\n", u"b"},
  };
  for (int32_t width : {0, 1, -50}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(Show(c.text) + " in width " + std::to_string(width));
      Text fitted = u"unchanged";
      Text rest = u"unchanged";
      EXPECT_EQ(FitToBox(c.text, style, width, HeightFor(1), &fitted, &rest), c.fits);
      EXPECT_EQ(Show(fitted), Show(c.fits ? c.fitted : u"unchanged"));
      EXPECT_EQ(Show(rest), Show(c.fits ? c.rest : u"unchanged"));
    }
  }
}

// Lines before one too narrow for its first character are a piece; the
// next call meets that character first.
TEST_F(TextFit, PieceEndsBeforeTheFirstCharacterWiderThanTheBox) {
  const Text text = u"ii\nW";
  const int32_t width = WidthFor(u"ii");
  ASSERT_LT(width, WidthFor(u"W"));
  Text fitted;
  Text rest;
  ASSERT_TRUE(FitToBox(text, style, width, HeightFor(2), &fitted, &rest));
  EXPECT_EQ(Show(fitted), "ii");
  EXPECT_EQ(Show(rest), "W");
  EXPECT_FALSE(FitToBox(rest, style, width, HeightFor(2), &fitted, &rest));
}

// The way memo fields are printed: fit, print the piece, go on with the
// rest, until the rest is empty.
TEST_F(TextFit, EveryCallMakesProgressAndThePiecesReassembleTheNote) {
  Text note;
  const char16_t* words[] = {u"Replaced",    u"the",
                             u"boiler",      u"valve;",
                             u"M\u00FCller", u"&",
                             u"S\u00F6hne",  u"invoice",
                             u"Nr.",         u"2024/117",
                             u"\u2013",      u"12",
                             u"\u20AC",      u"Supercalifragilisticexpialidocious"};
  for (int i = 0; i < 300; ++i) {
    note += words[(i * 7) % 14];
    note += i % 23 == 22 ? u"\r\n" : (i % 31 == 30 ? u"\n\n" : u" ");
  }
  const int32_t width = WidthFor(u"Replaced the boiler");
  for (size_t lines : {1, 3}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    const int32_t height = HeightFor(lines);
    Text working = note;
    size_t pieces = 0;
    size_t taken = 0;  // how much of the note the pieces so far stand for
    while (!working.empty()) {
      Text fitted;
      Text rest;
      ASSERT_TRUE(FitToBox(working, style, width, height, &fitted, &rest));
      ASSERT_FALSE(fitted.empty());
      ASSERT_LT(rest.size(), working.size());
      // The piece, a break, and the rest: nothing lost, nothing added.
      ASSERT_EQ(working.substr(0, fitted.size()), fitted);
      ASSERT_EQ(working.substr(working.size() - rest.size()), rest);
      ASSERT_TRUE(IsBreak(
          TextView(working).substr(fitted.size(), working.size() - fitted.size() - rest.size())));
      // And the piece shows in the box as the fitting counted it.
      size_t consumed = 0;
      const auto shown = BreakLines(fitted, style, width, 0, &consumed);
      EXPECT_LE(shown.size(), lines);
      EXPECT_EQ(consumed, fitted.size());
      for (const LineSpan& line : shown) {
        EXPECT_LE(style.font->Width(TextView(fitted).substr(line.start, line.length), 10) * 20,
                  width);
      }
      taken += working.size() - rest.size();
      working = rest;
      ++pieces;
    }
    EXPECT_EQ(taken, note.size());
    EXPECT_GT(pieces, 300 / 3 / lines);  // three words a line at most
  }
}

TEST_F(TextFit, FittedPartMayBeTheStringTheTextIsIn) {
  Text text = u"alpha alpha alpha alpha";
  Text rest;
  FitToBox(text, style, WidthFor(u"alpha alpha"), HeightFor(1), &text, &rest);
  EXPECT_EQ(text, u"alpha alpha");
  EXPECT_EQ(rest, u"alpha alpha");
}

TEST_F(TextFit, BreakLinesReportsSpansAndWhatTheyConsumed) {
  const Text text = u"alpha alpha  alpha\r\nbeta gamma";
  size_t consumed = 99;
  auto lines = BreakLines(text, style, WidthFor(u"alpha alpha"), 0, &consumed);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(text.substr(lines[0].start, lines[0].length), u"alpha alpha");
  EXPECT_EQ(text.substr(lines[1].start, lines[1].length), u"alpha");
  EXPECT_EQ(text.substr(lines[2].start, lines[2].length), u"beta");
  EXPECT_EQ(text.substr(lines[3].start, lines[3].length), u"gamma");
  EXPECT_EQ(consumed, text.size());

  lines = BreakLines(text, style, WidthFor(u"alpha alpha"), 2, &consumed);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(text.substr(consumed), u"beta gamma");
}

TEST_F(TextFit, LinesThatFitTheHeight) {
  const double lineTwips = style.font->LineHeight(10) * 20;
  struct Case {
    int32_t height;
    size_t lines;
  };
  const Case cases[] = {
      {0, 1},
      {-100, 1},
      {static_cast<int32_t>(lineTwips / 2), 1},
      {static_cast<int32_t>(std::ceil(lineTwips)), 1},
      {static_cast<int32_t>(std::ceil(3 * lineTwips)), 3},
      {static_cast<int32_t>(std::floor(3 * lineTwips)) - 1, 2},
      // 1 pt is 20 twips: a box of 20 lines' points holds 20 lines.
      {static_cast<int32_t>(std::ceil(20 * lineTwips)), 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(LinesThatFit(style, c.height), c.lines);
  }
}

TEST_F(TextFit, WidthIsTwipsOfPoints) {
  // 20 twips to the point: the width of "alpha" at 10 pt in twips holds
  // it, one twip less does not.
  const double points = style.font->Width(u"alpha", 10);
  const auto exact = static_cast<int32_t>(std::ceil(points * 20));
  Text fitted;
  Text rest;
  FitToBox(u"alpha", style, exact, HeightFor(1), &fitted, &rest);
  EXPECT_EQ(fitted, u"alpha");
  FitToBox(u"alpha", style, static_cast<int32_t>(std::floor(points * 20)) - 1, HeightFor(1),
           &fitted, &rest);
  EXPECT_EQ(fitted, u"alph");
  EXPECT_EQ(rest, u"a");
}

TEST_F(TextFit, StyleWithoutFontOrSizeIsAnError) {
  Text fitted;
  Text rest;
  EXPECT_THROW(FitToBox(u"x", TextStyle{nullptr, 10}, 1000, 1000, &fitted, &rest), RunTimeError);
  EXPECT_THROW(FitToBox(u"x", TextStyle{style.font, 0}, 1000, 1000, &fitted, &rest), RunTimeError);
}

}  // namespace
}  // namespace qm::reportengine

namespace qm::reportengine {
namespace {

// A right-to-left note is broken on the text as stored: lines are logical
// stretches in reading order, each within the width as shaped (Arabic's
// joined forms are narrower than its isolated letters), and together they
// are the whole note.
TEST_F(TextFit, RightToLeftNotesBreakInReadingOrderWithinTheShapedWidth) {
  const Text hebrew =
      u"\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD \u05E9\u05DC\u05D5\u05E9 "
      u"\u05D0\u05E8\u05D1\u05E2 \u05D7\u05DE\u05E9";
  const Text arabic =
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 "
      u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645";
  for (const Text& note : {hebrew, arabic}) {
    SCOPED_TRACE(Show(note));
    const size_t secondBlank = note.find(u' ', note.find(u' ') + 1);
    const int32_t width = WidthFor(note.substr(0, secondBlank));
    size_t consumed = 0;
    const auto lines = BreakLines(note, style, width, 0, &consumed);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(note.substr(lines[0].start, lines[0].length), note.substr(0, secondBlank));
    Text joined;
    for (const LineSpan& line : lines) {
      const TextView text = TextView(note).substr(line.start, line.length);
      EXPECT_LE(style.font->Width(text, style.sizePoints) * 20, width) << Show(text);
      joined += (joined.empty() ? u"" : u" ") + Text(text);
    }
    EXPECT_EQ(joined, note);
    EXPECT_EQ(consumed, note.size());
  }
  // Shaped, the Arabic words are not the sum of their letters' advances.
  const Text word = u"\u0628\u0627\u0644\u0639\u0627\u0644\u0645";
  double letters = 0;
  for (char16_t c : word) letters += style.font->Width(Text(1, c), style.sizePoints);
  EXPECT_GT(std::abs(style.font->Width(word, style.sizePoints) - letters), 0.5);
}

// A soft hyphen is a place to break: the line that breaks there keeps it
// (drawn as a hyphen, and measured with one); elsewhere it takes no room.
TEST_F(TextFit, ALineMayBreakAtASoftHyphenAndThenShowsAHyphen) {
  const Text word = u"Wohnungs\u00ADeigent\u00FCmer";
  const double shown = style.font->Width(word, style.sizePoints);
  EXPECT_NEAR(shown, style.font->Width(u"Wohnungseigent\u00FCmer", style.sizePoints), 0.01);
  size_t consumed = 0;
  auto lines = BreakLines(word, style, WidthFor(u"Wohnungs-ei"), 0, &consumed);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(word.substr(lines[0].start, lines[0].length), u"Wohnungs\u00AD");
  EXPECT_EQ(word.substr(lines[1].start), u"eigent\u00FCmer");
  EXPECT_NEAR(style.font->Width(word.substr(0, 9), style.sizePoints),
              style.font->Width(u"Wohnungs-", style.sizePoints), 0.01);
  // Too narrow for the hyphen as well: broken between letters instead.
  lines = BreakLines(word, style, WidthFor(u"Wohnungs"), 0, &consumed);
  EXPECT_EQ(word.substr(lines[0].start, lines[0].length), u"Wohnungs");
}

// Text that needs shaping is measured in a window of the lines that fit, so
// that a long remainder is not shaped whole for every piece: the lines are
// those of the remainder shaped whole, however the window falls (a run of
// blanks longer than a line, a pair of surrogates, a box of many lines).
TEST_F(TextFit, ALongShapedNoteBreaksAsIfShapedWhole) {
  auto repeated = [](TextView part, size_t times) {
    Text text;
    for (size_t i = 0; i < times; ++i) text += part;
    return text;
  };
  const Text arabic = u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 ";
  const Text devanagari = u"\u0915\u093F\u0930\u093E\u092F\u0947\u0926\u093E\u0930 \u0928\u0947 ";
  struct Case {
    const char* name;
    Text note;
  };
  const Case cases[] = {
      {"Arabic", repeated(arabic, 400)},
      {"Devanagari", repeated(devanagari, 400)},
      {"Latin with soft hyphens and line ends",
       repeated(u"Wohnungs\u00ADeigent\u00FCmer informiert;\r\nMieter ", 80)},
      {"blanks longer than a line", repeated(u"caf\u0065\u0301 " + Text(200, u' '), 100)},
      {"pairs of surrogates", repeated(u"\U0001F600\U0001F3E0 key ", 300)},
  };
  const int32_t width = WidthFor(u"alpha alpha alpha alpha alpha");
  for (const Case& c : cases) {
    for (const size_t boxLines : {size_t{4}, size_t{40}}) {
      SCOPED_TRACE(std::string(c.name) + ", lines: " + std::to_string(boxLines));
      TextView rest = c.note;
      size_t pieces = 0;
      while (!rest.empty()) {
        size_t consumed = 0;
        size_t wholeConsumed = 0;
        const auto lines = BreakLines(rest, style, width, boxLines, &consumed);
        const auto whole = BreakLines(rest, style, width, 0, &wholeConsumed);
        ASSERT_EQ(lines.size(), std::min(boxLines, whole.size())) << pieces;
        for (size_t i = 0; i < lines.size(); ++i) {
          ASSERT_EQ(lines[i].start, whole[i].start) << pieces << ", line " << i;
          ASSERT_EQ(lines[i].length, whole[i].length) << pieces << ", line " << i;
          ASSERT_EQ(lines[i].overfull, whole[i].overfull) << pieces << ", line " << i;
        }
        ASSERT_EQ(consumed, whole.size() > boxLines ? whole[boxLines].start : wholeConsumed);
        rest.remove_prefix(consumed);
        ++pieces;
      }
      EXPECT_GT(pieces, 2u);
    }
  }
}

// Control characters are not drawn, so they take no room.
TEST_F(TextFit, ControlCharactersTakeNoRoom) {
  EXPECT_NEAR(style.font->Width(u"pay\u0001ee\u001F", style.sizePoints),
              style.font->Width(u"payee", style.sizePoints), 0.01);
  size_t consumed = 0;
  const auto lines = BreakLines(u"pay\u0001ee", style, WidthFor(u"payee"), 0, &consumed);
  EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace qm::reportengine
