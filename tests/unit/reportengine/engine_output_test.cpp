// Printed sections read back from the PDF: where each field's text lands,
// page breaks, and text fitting agreeing with what the page shows.
#include <gtest/gtest.h>

#include <sstream>

#include "core/error.h"
#include "core/shared_text.h"
#include "engine_fixture.h"

namespace qm::reportengine {
namespace {

using test::TempFolder;

// A4 with 720-twip margins: 15398 twips of room, 64 detail lines a page.
constexpr char kLayout[] =
    "page A4 portrait margins=720\n"
    "section Header height=1200\n"
    "  field Title top=0 left=0 width=10466 height=300 size=12 bold\n"
    "  field Right top=300 left=0 width=10466 height=240 align=1 caption=\"RIGHTSIDE\"\n"
    "  field Middle top=540 left=0 width=10466 height=180 align=2 caption=\"MIDDLE\"\n"
    "  field DateRange top=720 left=0 width=10466 height=240\n"
    "  field reportlogo kind=image top=0 left=9000 width=1400 height=700\n"
    "  field rule kind=line top=1150 left=0 width=10466 height=0\n"
    "end\n"
    "section detail height=240\n"
    "  field date top=0 left=0 width=1400 height=240\n"
    "  field amount top=0 left=1500 width=1200 height=240 align=1\n"
    "  field Notes top=0 left=2800 width=3000 height=240\n"
    "end\n"
    "section ReportFooter height=300\n"
    "  field Reporttotal top=0 left=1500 width=1200 height=240 align=1 caption=\"TOTAL\"\n"
    "end\n";

// Splits at newlines only. The form feed that pdftotext puts between pages stays at the front of
// the next page's first line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The line holding `needle`, or "" (and a failure) when none does.
std::string LineWith(const std::string& text, const std::string& needle) {
  // The first match wins, so callers look for text that occurs once or whose first occurrence is
  // the one they mean.
  for (const std::string& line : Lines(text)) {
    if (line.find(needle) != std::string::npos) return line;
  }
  ADD_FAILURE() << "no line holds '" << needle << "' in:\n" << text;
  return "";
}

class EngineOutput : public ::testing::Test {
 protected:
  // Each test starts from a freshly loaded layout, so sizes, tops and texts changed in one do not
  // reach the next.
  void SetUp() override {
    test::Load(*engine_, test::WriteFile(folder_.Path("Sample.rdn"), kLayout));
  }

  // Ends the report and gives the PDF's text.
  std::string Finish() {
    // With the file target the report is finished as soon as EndReport returns, so no pumping is
    // needed before the PDF is read.
    engine_->EndReport();
    EXPECT_TRUE(engine_->Finished());
    return test::PdfText(engine_->LastDocumentPath());
  }

  void Detail(const std::string& date, const std::string& amount, const std::string& notes) {
    // All three texts are set for each row, because a field keeps its text after printing and an
    // omitted one would show the previous row's value.
    test::SetText(*engine_, u"detail", u"date", FromUtf8(date));
    test::SetText(*engine_, u"detail", u"amount", FromUtf8(amount));
    test::SetText(*engine_, u"detail", u"Notes", FromUtf8(notes));
    engine_->PrintSection(u"detail");
  }

  TempFolder folder_;
  std::shared_ptr<ReportEngine> engine_ =
      test::MakeEngine(folder_.Path(), report::TargetNumber(report::OutputTarget::kFile));
};

TEST_F(EngineOutput, FieldsShowTheirTextsWhereTheyBelong) {
  test::SetText(*engine_, u"Header", u"Title", u"Expense Details 12 Harbour Road");
  test::SetText(*engine_, u"Header", u"DateRange", u"Expenses From 1/1/2024 to 3/31/2024");
  engine_->PrintSection(u"Header");
  Detail("1/5/2024", "120.50", "Gutter repair");
  Detail("2/9/2024", "7.25", "");
  // Clears the detail section only. The Header printed at the end still has its title, which the
  // last check of this test relies on.
  engine_->Section(Variant(u"detail"))->ClearFields();
  engine_->PrintSection(u"ReportFooter");
  engine_->PrintSection(u"detail");  // cleared: prints nothing visible
  engine_->PrintSection(u"Header");
  std::string text = Finish();

  // The order is that of the page from top to bottom: within Header the tops are 0, 300, 540 and
  // 720 twips, then come the two rows and the footer.
  std::vector<std::string> order = {"Expense Details 12 Harbour Road",
                                    "RIGHTSIDE",
                                    "MIDDLE",
                                    "Expenses From 1/1/2024 to 3/31/2024",
                                    "1/5/2024",
                                    "2/9/2024",
                                    "TOTAL"};
  size_t at = 0;
  for (const std::string& expected : order) {
    // Each search starts where the previous text was found, so a text that appears only earlier on
    // the page counts as missing.
    size_t found = text.find(expected, at);
    ASSERT_NE(found, std::string::npos) << expected << " in order in:\n" << text;
    at = found;
  }
  // One row's fields share a line of the extracted text, where their order follows their left
  // edges: 0, 1500 and 2800 twips.
  std::string row = LineWith(text, "1/5/2024");
  EXPECT_LT(row.find("1/5/2024"), row.find("120.50"));
  EXPECT_LT(row.find("120.50"), row.find("Gutter repair"));
  // The title printed a second time, by the last Header.
  EXPECT_NE(text.find("Expense Details 12 Harbour Road", at), std::string::npos);
}

// Points: the left margin is 36, the 10466-twip boxes 523.3 wide.
constexpr double kMargin = 36;
// A point is 20 twips, so 10466 twips make 523.3 points and the 720-twip margin makes 36.
constexpr double kBoxWidth = 523.3;

TEST_F(EngineOutput, AlignmentPlacesTextLeftRightAndCentred) {
  test::SetText(*engine_, u"Header", u"Title", u"LEFTSIDE");
  engine_->PrintSection(u"Header");
  test::SetText(*engine_, u"detail", u"date", u"D");
  test::SetText(*engine_, u"detail", u"amount", u"5.00");
  engine_->PrintSection(u"detail");
  test::SetText(*engine_, u"detail", u"amount", u"12345.00");
  engine_->PrintSection(u"detail");
  std::string text = Finish();
  std::vector<test::WordBox> words = test::PdfWords(engine_->LastDocumentPath());

  EXPECT_NEAR(test::FindWord(words, "LEFTSIDE").xMin, kMargin, 1.5);
  // The right edge is expected at 36 + 523.3 = 559.3 points and, for the centred word, the middle
  // at 36 + 261.65 = 297.65. The tolerance of 1.5 points leaves room for the space around the
  // letters.
  EXPECT_NEAR(test::FindWord(words, "RIGHTSIDE").xMax, kMargin + kBoxWidth, 1.5);
  test::WordBox middle = test::FindWord(words, "MIDDLE");
  EXPECT_NEAR((middle.xMin + middle.xMax) / 2, kMargin + kBoxWidth / 2, 1.5);
  // Right alignment is by the box's right edge (1500 + 1200 twips),
  // whatever the text's length.
  EXPECT_NEAR(test::FindWord(words, "5.00").xMax, kMargin + 135, 1.5);
  // The box ends at 2700 twips, which is 135 points, or 171 from the page's edge. The short and
  // the long amount must both end there.
  EXPECT_NEAR(test::FindWord(words, "12345.00").xMax, kMargin + 135, 1.5);

  // The same shows in the text layout: right and centre lines indented.
  std::string left = LineWith(text, "LEFTSIDE");
  std::string right = LineWith(text, "RIGHTSIDE");
  std::string centred = LineWith(text, "MIDDLE");
  EXPECT_LT(left.find("LEFTSIDE"), centred.find("MIDDLE"));
  EXPECT_LT(centred.find("MIDDLE"), right.find("RIGHTSIDE"));
}

TEST_F(EngineOutput, LetterheadLineAddedAboveAFieldMovedDown) {
  auto header = engine_->Section(Variant(u"Header"));
  // The height goes from 1200 to 1440 twips, so the section has room for one more 240-twip line.
  header->SetHeight(header->Height() + 240);
  // Moves what stands at 720 twips or lower: DateRange goes to 960 and the rule from 1150 to 1390,
  // while the title, the two captions and the logo stay. This comes before AddField, so the new
  // line is not moved along with them.
  for (int32_t i = 1; i <= header->FieldCount(); ++i) {
    auto field = header->Field(Variant::Long(i));
    if (field->Top() >= 720) field->SetTop(field->Top() + 240);
  }
  Text name = u"oCompanyName";
  header->AddField(name);
  auto line = header->Field(Variant(name));
  line->SetCaption(u"Quayside Lettings Ltd");
  line->SetText(u"Quayside Lettings Ltd");
  line->SetHeight(240);
  line->SetTop(720);
  line->SetLeft(885);
  line->SetWidth(8100);
  line->SetAlignment(2);
  test::SetText(*engine_, u"Header", u"DateRange", u"Expenses From A to B");
  engine_->PrintSection(u"Header");
  test::SetText(*engine_, u"detail", u"date", u"AFTERWARDS");
  engine_->PrintSection(u"detail");
  std::string text = Finish();

  size_t company = text.find("Quayside Lettings Ltd");
  size_t range = text.find("Expenses From A to B");
  ASSERT_NE(company, std::string::npos) << text;
  ASSERT_NE(range, std::string::npos) << text;
  EXPECT_LT(company, range);
  EXPECT_LT(range, text.find("AFTERWARDS"));

  std::vector<test::WordBox> words = test::PdfWords(engine_->LastDocumentPath());
  test::WordBox first = test::FindWord(words, "Quayside");
  test::WordBox last = test::FindWord(words, "Ltd");
  // The outer edges of the first and last word give the centre of the whole line. The box starts
  // at 885 twips and half its width is 4050, so the centre lies at 4935 twips, or 246.75 points,
  // plus the margin of 36.
  EXPECT_NEAR((first.xMin + last.xMax) / 2, kMargin + (885 + 4050) / 20.0, 1.5);
  // The line stands at 720 twips (36 points) in the section, the moved
  // field a line's height (12 points) below it.
  EXPECT_NEAR(test::FindWord(words, "Expenses").yMin - first.yMin, 12, 1);
  // The margin and the 36 points within the section put the top of the line's box at 72 points
  // from the page's top, and the word must start between 71 and 84.
  EXPECT_GT(first.yMin, kMargin + 36 - 1);
  EXPECT_LT(first.yMin, kMargin + 36 + 12);
}

TEST_F(EngineOutput, SectionsThatDoNotFitStartTheNextPage) {
  // 15398 twips of room divided by 240 gives 64 whole rows, so row 65 opens the second page and
  // the other 36 rows fit there.
  for (int row = 1; row <= 100; ++row) Detail("row" + std::to_string(row), "1.00", "");
  std::string text = Finish();
  EXPECT_EQ(test::PdfPages(engine_->LastDocumentPath()), 2);
  // pdftotext writes a form feed after each page, so the first one marks the end of page 1.
  size_t pageBreak = text.find('\f');
  ASSERT_NE(pageBreak, std::string::npos);
  std::string first = text.substr(0, pageBreak);
  std::string second = text.substr(pageBreak);
  // The blank after the number keeps "row6 " from matching row64; it is there because the amount
  // follows on the same line.
  EXPECT_NE(first.find("row64 "), std::string::npos) << first;
  EXPECT_EQ(first.find("row65 "), std::string::npos) << first;
  EXPECT_NE(second.find("row65 "), std::string::npos);
  size_t at = 0;
  for (int row = 1; row <= 100; ++row) {
    size_t found = text.find("row" + std::to_string(row) + " ", at);
    ASSERT_NE(found, std::string::npos) << row;
    at = found;
  }
}

TEST_F(EngineOutput, NewPageStartsAPageOnlyWhenThePageHoldsSomething) {
  // Asking for a new page on an empty one does nothing, so the document does not open with a blank
  // page.
  engine_->NewPage();  // nothing printed yet
  Detail("first", "", "");
  engine_->NewPage();
  engine_->NewPage();  // asked twice: still one new page
  Detail("second", "", "");
  engine_->EndReport();
  std::string path = engine_->LastDocumentPath();
  EXPECT_EQ(test::PdfPages(path), 2);
  std::string text = test::PdfText(path);
  EXPECT_LT(text.find("first"), text.find('\f'));
  EXPECT_GT(text.find("second"), text.find('\f'));

  // After EndReport the next call belongs to a new document with its own path, and the empty-page
  // rule holds there as well.
  engine_->NewPage();  // a new document, still empty
  Detail("third", "", "");
  engine_->EndReport();
  EXPECT_NE(engine_->LastDocumentPath(), path);
  EXPECT_EQ(test::PdfPages(engine_->LastDocumentPath()), 1);
  EXPECT_EQ(test::PdfText(engine_->LastDocumentPath()).find("first"), std::string::npos);
}

TEST_F(EngineOutput, FitTextPiecesAreWhatThePagePrints) {
  std::string note;
  for (int word = 1; word <= 60; ++word) note += "word" + std::to_string(word) + " ";
  note += "end.";
  Text work = FromUtf8(note);
  // Starts with unrelated text to show that FitText replaces the remainder and does not add to it.
  Text rest = u"stale";
  std::vector<std::string> pieces;
  auto detail = engine_->Section(Variant(u"detail"));
  test::SetText(*engine_, u"detail", u"date", u"9/9/2024");
  while (!work.empty()) {
    size_t before = work.size();
    // On return the first text is cut down to the piece that fits the field and the second holds
    // what is left, which becomes the next round's input.
    engine_->FitText(*detail->Field(Variant(u"Notes")), work, rest);
    // These two checks also guarantee that the loop ends: a piece is never empty, and the
    // remainder gets shorter in each round.
    ASSERT_FALSE(work.empty());
    ASSERT_LT(rest.size(), before);
    detail->Field(Variant(u"Notes"))->SetText(work);
    pieces.push_back(ToUtf8(work));
    work = rest;
    engine_->PrintSection(detail->Name());
    // Clearing the row removes the date as well, so only the first piece is printed beside it; two
    // checks below depend on that.
    detail->ClearFields();
  }
  ASSERT_GT(pieces.size(), 3u);
  std::string text = Finish();

  // Every piece is printed whole, on a line of its own, in order.
  size_t at = 0;
  for (const std::string& piece : pieces) {
    // Blanks at the end of a piece cannot be expected in the extracted text, so they are cut off
    // before searching.
    std::string trimmed = piece.substr(0, piece.find_last_not_of(' ') + 1);
    size_t found = text.find(trimmed, at);
    ASSERT_NE(found, std::string::npos) << "'" << trimmed << "' in:\n" << text;
    // Continues behind the whole piece, so the same printed text cannot satisfy two pieces.
    at = found + trimmed.size();
  }
  EXPECT_NE(LineWith(text, "9/9/2024").find("word1 "), std::string::npos);
  EXPECT_EQ(LineWith(text, pieces[1].substr(0, pieces[1].find(' '))).find("9/9/2024"),
            std::string::npos);
  at = 0;
  // Checks across the cuts as well: no word may be lost or change place where one piece ends and
  // the next begins.
  for (int word = 1; word <= 60; ++word) {
    size_t found = text.find("word" + std::to_string(word), at);
    ASSERT_NE(found, std::string::npos) << word;
    at = found;
  }
}

// A long note cut through shared texts gets the very pieces FitText on
// strings gives, and only blanks and line ends fall between them; one text
// given as both parts becomes the remainder.
TEST_F(EngineOutput, SharedTextPiecesAreFitTextsPieces) {
  Text note;
  for (int i = 1; i <= 400; ++i) {
    // Every ninth item ends in a line break instead of a blank, and every fiftieth is followed by
    // a right-to-left word, a letter with a separate combining accent and three blanks. Cuts are
    // thus tried against more than plain words.
    note += u"item" + FromUtf8(std::to_string(i)) + (i % 9 ? u" " : u"\r\n");
    if (i % 50 == 0) note += u"\u05E9\u05DC\u05D5\u05DD caf\u0065\u0301   ";
  }
  auto notes = engine_->Section(Variant(u"detail"))->Field(Variant(u"Notes"));
  SharedText working(note);
  SharedText rest;
  Text reassembled;
  size_t pieces = 0;
  while (!working.empty()) {
    Text text = working.ToText();
    Text textRest;
    // FitText on plain strings gives the reference for this round; the shared form has to reach
    // the same piece and the same remainder.
    engine_->FitText(*notes, text, textRest);
    const size_t given = working.size();
    // Keeps the uncut text, from which the characters dropped at the cut can be read back after
    // the call.
    const SharedText before = working;
    engine_->FitSharedText(*notes, working, rest);
    ASSERT_EQ(working.ToText(), text) << pieces;
    ASSERT_EQ(rest.ToText(), textRest) << pieces;
    // What lies between the piece and the remainder: of 100 characters with a piece of 30 and a
    // remainder of 69, the single one at index 30. It may be empty, but may not hold anything
    // except blanks, tabs and line ends.
    const TextView between =
        before.View().substr(working.size(), given - working.size() - rest.size());
    ASSERT_EQ(between.find_first_not_of(u" \t\r\n"), TextView::npos) << pieces;
    // One text given as both: it becomes the remainder, as with FitText.
    SharedText both = before;
    engine_->FitSharedText(*notes, both, both);
    ASSERT_EQ(both.ToText(), textRest) << pieces;
    // Piece and gap are put back together in each round, so the final comparison with the note
    // shows that no character was lost or doubled.
    reassembled += working.ToText();
    reassembled += between;
    working = rest;
    ++pieces;
  }
  EXPECT_GT(pieces, 50u);
  EXPECT_EQ(reassembled, note);
}

// Far too long for its one-line box even at the smallest size: the start
// is printed and the cut is shown, never a silently shorter text.
TEST_F(EngineOutput, TextFarLongerThanItsBoxIsVisiblyCut) {
  Text work;
  for (int i = 0; i < 3; ++i) {
    work +=
        u"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi "
        u"omicron pi rho sigma tau upsilon phi chi psi omega ";
  }
  work += u"finis";
  // FitText gives the part that fits at the field's normal size. The page must show at least that
  // much, and the word finis at the very end must not be printed.
  Text fitted = work;
  Text rest;
  engine_->FitText(*engine_->Section(Variant(u"detail"))->Field(Variant(u"Notes")), fitted, rest);
  ASSERT_FALSE(rest.empty());
  test::SetText(*engine_, u"detail", u"Notes", work);
  // In place before the section is printed, so the message about the cut text is caught wherever
  // it is written between here and the end of the report.
  test::CapturedStderr errors;
  engine_->PrintSection(u"detail");
  std::string text = Finish();
  std::string fittedUtf8 = ToUtf8(fitted);
  EXPECT_NE(text.find(fittedUtf8.substr(0, fittedUtf8.find_last_not_of(' ') + 1)),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("finis"), std::string::npos) << text;
  // The ellipsis is the visible sign of the cut, and the message on standard error names the field
  // and its section.
  EXPECT_NE(text.find("\u2026"), std::string::npos) << text;
  EXPECT_NE(errors.Text().find("field 'Notes' of section 'detail'"), std::string::npos);
}

TEST_F(EngineOutput, ImageFieldWithAMissingFilePrintsTheRestOfTheSection) {
  // This file is never created in the temporary folder. The missing picture must not stop the
  // title or the captions of the same section from being printed.
  test::SetText(*engine_, u"Header", u"reportlogo", FromUtf8(folder_.Path() + "/nologo.bmp"));
  test::SetText(*engine_, u"Header", u"Title", u"Still here");
  engine_->PrintSection(u"Header");
  std::string text = Finish();
  EXPECT_NE(text.find("Still here"), std::string::npos);
  EXPECT_NE(text.find("RIGHTSIDE"), std::string::npos);
}

// A 2 x 2 pixel, 24-bit BMP.
std::string TinyBitmap() {
  std::string bmp = "BM";
  // Writes the lowest byte first, as BMP requires, whatever the byte order of the machine: 70
  // becomes the bytes 70, 0, 0, 0.
  auto put32 = [&bmp](uint32_t value) {
    for (int i = 0; i < 4; ++i) bmp += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  auto put16 = [&bmp](uint16_t value) {
    bmp += static_cast<char>(value & 0xFF);
    bmp += static_cast<char>(value >> 8);
  };
  // A row of two 24-bit pixels takes 6 bytes and is padded to a multiple of 4, which makes 8; two
  // rows are 16 bytes, and 54 + 16 = 70.
  put32(70);  // file size: 54 + 2 rows of 8 bytes
  put32(0);
  put32(54);
  put32(40);
  put32(2);
  put32(2);
  put16(1);
  put16(24);
  put32(0);
  put32(16);
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  // The length is given explicitly because the data holds zero bytes; without it the string would
  // end at the first of them.
  bmp += std::string("\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 8);
  bmp += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00", 8);
  return bmp;
}

TEST_F(EngineOutput, ImageFieldDrawsItsFileOnEveryPageItIsPrinted) {
  std::string logo = test::WriteFile(folder_.Path("logo.bmp"), TinyBitmap());
  test::SetText(*engine_, u"Header", u"reportlogo", FromUtf8(logo));
  engine_->PrintSection(u"Header");
  // The logo path is set once and the section printed on two pages, so the field must keep its
  // file after the first printing.
  engine_->NewPage();
  engine_->PrintSection(u"Header");
  engine_->EndReport();
  std::string list =
      test::ToolOutput("pdfimages -list " + test::ShellQuote(engine_->LastDocumentPath()));
  // Below the two heading lines, one row per image drawn: page 1, then 2.
  std::vector<std::string> rows = Lines(list);
  // Two heading lines and one line for each of the two drawings make four. This has to hold before
  // rows 2 and 3 are read.
  ASSERT_EQ(rows.size(), 4u) << list;
  std::string page1;
  std::string page2;
  // Reads the first column only, which is the page number in this listing.
  std::istringstream(rows[2]) >> page1;
  std::istringstream(rows[3]) >> page2;
  EXPECT_EQ(page1, "1") << list;
  EXPECT_EQ(page2, "2") << list;
}

}  // namespace
}  // namespace qm::reportengine
