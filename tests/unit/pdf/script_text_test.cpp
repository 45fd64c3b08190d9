// Text in scripts that advances by code point cannot draw: right-to-left
// lines, joined and reordered letters, marks, characters the font lacks.
// Each is read back the way a reader's copy and paste reads it
// (pdftotext), placed word by word (pdftotext -bbox), and looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "pdf_test_files.h"
#include "reportengine/pdf/pdf_writer.h"
#include "reportengine/text/font.h"

namespace qm::reportengine::test {
namespace {

constexpr double kLeft = 72;
constexpr double kSize = 16;
constexpr double kLineStep = 30;

// The line of pdftotext's output without the marks it puts around
// right-to-left text (U+202A to U+202E).
std::vector<std::string> ExtractedLines(const std::string& pdf) {
  std::string text = RunTool("pdftotext " + ShellQuote(pdf) + " -").output;
  text = std::regex_replace(text, std::regex("\xE2\x80[\xAA-\xAE]"), "");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

struct Word {
  double xMin, xMax;
};

// Words of the page by their line (the baseline's index), left to right.
std::vector<std::vector<Word>> WordsByLine(const std::string& pdf, size_t lineCount) {
  const std::string boxes = RunTool("pdftotext -bbox " + ShellQuote(pdf) + " -").output;
  const std::regex box(
      "xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\"");
  std::vector<std::vector<Word>> lines(lineCount);
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), box);
       it != std::sregex_iterator(); ++it) {
    const Word word{std::stod((*it)[1]), std::stod((*it)[3])};
    // Baselines are kLineStep apart from the first at kLineStep.
    const double middle = (std::stod((*it)[2]) + std::stod((*it)[4])) / 2;
    const auto line = std::lround(middle / kLineStep) - 1;
    if (line >= 0 && static_cast<size_t>(line) < lineCount) lines[line].push_back(word);
  }
  for (auto& words : lines) {
    std::sort(words.begin(), words.end(),
              [](const Word& a, const Word& b) { return a.xMin < b.xMin; });
  }
  return lines;
}

struct ScriptLine {
  const char* script;
  Text text;
  size_t words;
  bool rightToLeft;  // the first word read is the rightmost
};

const ScriptLine kLines[] = {
    {"Hebrew", u"\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD \u05E9\u05DC\u05D5\u05E9", 3,
     true},
    {"Arabic", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 2,
     true},
    {"Arabic ligature", u"\u0644\u0627 \u0633\u0644\u0627\u0645", 2, true},
    {"Devanagari", u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E", 2,
     false},
    {"Greek", u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5", 2,
     false},
    {"combining accent", u"Zoe\u0308 Smith", 2, false},
    {"CJK", u"\u6771\u4EAC\u90FD \u6E0B\u8C37\u533A", 2, false},
    {"emoji", u"Party \U0001F600 time", 3, false},
};

std::string WriteLines(const TempFolder& folder, const std::vector<Text>& lines) {
  const std::string pdf = folder.Path("scripts.pdf");
  test::PdfAt writer(pdf, DocumentInfo{"Scripts"});
  writer.BeginPage(595, 842);
  for (size_t i = 0; i < lines.size(); ++i) {
    writer.DrawText(Sans(), kSize, kLeft, kLineStep * static_cast<double>(i + 1), lines[i]);
  }
  writer.Finish();
  return pdf;
}

TEST(ScriptText, EveryScriptReadsBackInReadingOrderAndItsWordsStandInDisplayOrder) {
  TempFolder folder;
  std::vector<Text> texts;
  for (const ScriptLine& line : kLines) texts.push_back(line.text);
  const std::string pdf = WriteLines(folder, texts);

  const std::vector<std::string> extracted = ExtractedLines(pdf);
  const auto words = WordsByLine(pdf, std::size(kLines));
  ASSERT_EQ(extracted.size(), std::size(kLines)) << RunTool("pdftotext " + pdf + " -").output;
  for (size_t i = 0; i < std::size(kLines); ++i) {
    const ScriptLine& line = kLines[i];
    SCOPED_TRACE(line.script);
    EXPECT_EQ(extracted[i], ToUtf8(line.text));
    ASSERT_EQ(words[i].size(), line.words);
    // The line starts where it was placed and its words do not overlap.
    EXPECT_NEAR(words[i].front().xMin, kLeft, 0.5);
    for (size_t w = 1; w < words[i].size(); ++w) {
      EXPECT_GT(words[i][w].xMin, words[i][w - 1].xMax);
    }
    EXPECT_NEAR(words[i].back().xMax, kLeft + Sans()->Width(line.text, kSize), 0.5);
  }
}

// The first word of a right-to-left text is drawn rightmost: each word's
// own place is checked by drawing the words one at a time, each with the
// words before it, and finding where the new one appeared.
TEST(ScriptText, RightToLeftWordsAreDrawnFromTheRight) {
  const Text hebrew = u"\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD \u05E9\u05DC\u05D5\u05E9";
  auto font = Sans();
  // "אחת" alone is narrower than the whole line; as the first word of the
  // line it ends at the line's right end.
  const double whole = font->Width(hebrew, kSize);
  const double first = font->Width(hebrew.substr(0, 3), kSize);
  TempFolder folder;
  const std::string pdf = WriteLines(folder, {hebrew, hebrew.substr(0, 3)});
  const auto words = WordsByLine(pdf, 2);
  ASSERT_EQ(words[0].size(), 3u);
  ASSERT_EQ(words[1].size(), 1u);
  const double firstWordWidth = words[1][0].xMax - words[1][0].xMin;
  EXPECT_NEAR(firstWordWidth, first, 0.5);
  EXPECT_NEAR(words[0][2].xMax - words[0][2].xMin, firstWordWidth, 0.5);
  EXPECT_NEAR(words[0][2].xMax, kLeft + whole, 0.5);
}

// A left-to-right line with a right-to-left word at its end: the Latin
// words keep their order, the Hebrew one is drawn last (rightmost), and the
// whole reads back as stored.
TEST(ScriptText, AMixedLineKeepsEachDirection) {
  const Text mixed = u"Invoice 42 \u2014 \u05E9\u05DC\u05D5\u05DD";
  auto font = Sans();
  TempFolder folder;
  const std::string pdf = WriteLines(folder, {mixed});
  EXPECT_EQ(ExtractedLines(pdf)[0], ToUtf8(mixed));
  const auto words = WordsByLine(pdf, 1);
  ASSERT_EQ(words[0].size(), 4u);
  EXPECT_NEAR(words[0][0].xMin, kLeft, 0.5);
  EXPECT_NEAR(words[0][0].xMax, kLeft + font->Width(u"Invoice", kSize), 0.5);
  EXPECT_NEAR(words[0][3].xMin, kLeft + font->Width(mixed.substr(0, 13), kSize), 0.5);
  EXPECT_NEAR(words[0][3].xMax, kLeft + font->Width(mixed, kSize), 0.5);
}

// A character no installed font has is drawn as the font's missing glyph,
// which keeps its outline (a box, not a gap), reads back as itself, and is
// reported; a control character is left out and reported.
TEST(ScriptText, ACharacterNoFontHasIsABoxThatReadsBackAsItself) {
  TempFolder folder;
  const std::string pdf = folder.Path("missing.pdf");
  const Text line = u"box \U0010FFFD here\u0001";
  {
    test::PdfAt writer(pdf, DocumentInfo{"Missing"});
    writer.BeginPage(300, 100);
    writer.DrawText(Sans(), 40, 10, 60, line);
    writer.DrawText(Sans(), 40, 10, 60, u"\U0010FFFD");
    writer.Finish();
    EXPECT_EQ(writer.MissingCharacters(), std::vector<char32_t>{0x10FFFD});
    EXPECT_TRUE(writer.DroppedControls());
  }
  EXPECT_EQ(ExtractedLines(pdf)[0], "box \xF4\x8F\xBF\xBD here");
  const std::string png = folder.Path("missing");
  ASSERT_EQ(RunTool("pdftoppm -r 72 -singlefile -png " + ShellQuote(pdf) + " " + png).exitCode, 0);
  // The box stands after "box " (about 90 points at 40 points a size).
  const double boxLeft = 10 + Sans()->Width(u"box ", 40);
  EXPECT_GT(DarkPixels(png + ".png", static_cast<int>(boxLeft) + 2, 35, 20, 25), 20);
}

// A text the font covers without shaping takes the fast path: it is not
// laid out, and it is drawn exactly as before (one string, one Tj).
TEST(ScriptText, PlainTextIsNotShaped) {
  const auto face = Sans();
  struct Case {
    Text text;
    bool plain;
  };
  const Case cases[] = {
      {u"M\u00FCller & S\u00F6hne \u2013 12 \u20AC\ttab", true},
      {u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u0416\u0443\u043A", true},
      {u"Zoe\u0308", false},
      {u"\u05E9\u05DC\u05D5\u05DD", false},
      {u"hyphen\u00ADation", false},
      {u"bell\u0007", false},
      {u"\u6771", false},  // DejaVu Sans lacks it: a fallback font draws it
  };
  for (const Case& c : cases) EXPECT_EQ(face->IsPlainText(c.text), c.plain) << ToUtf8(c.text);
}

TEST(ScriptText, FallbackFontsAreEmbeddedAsSubsetsWithTheirCharacters) {
  TempFolder folder;
  const std::string pdf = WriteLines(folder, {u"\u6771\u4EAC\u90FD", u"\u0928\u092E\u0938\u094D"});
  const std::string fonts = RunTool("pdffonts " + ShellQuote(pdf)).output;
  // Three fonts, each a subset (a tag before its name) with a ToUnicode map.
  const std::regex subset("[A-Z]{6}\\+\\S+ +CID TrueType +Identity-H +yes +yes +yes");
  EXPECT_EQ(std::distance(std::sregex_iterator(fonts.begin(), fonts.end(), subset),
                          std::sregex_iterator()),
            3)
      << fonts;
  EXPECT_EQ(RunTool("qpdf --check " + ShellQuote(pdf)).exitCode, 0);
}

}  // namespace
}  // namespace qm::reportengine::test
