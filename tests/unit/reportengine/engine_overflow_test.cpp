// Texts wider or longer than their fields: printed whole beside the field
// or smaller, cut only visibly, never over their neighbours, and said once.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/error.h"
#include "engine_fixture.h"

namespace qm::reportengine {
namespace {

using test::TempFolder;
using test::WordBox;

// At 10 pt a digit is 127 twips wide. "amount" is 600 wide; the date before
// it ends at 1000 and may run on itself, so the amount may take the row
// from half-way (1700, and a clearance) to its right edge: 1270 twips.
constexpr char kLayout[] =
    "page A4 portrait margins=720\n"
    "section detail height=300\n"
    "  field date   top=0 left=0    width=1000 height=240\n"
    "  field amount top=0 left=2400 width=600  height=240 align=right\n"
    "  field group  top=0 left=3100 width=700  height=240\n"
    "  field Notes  top=0 left=4300 width=3000 height=240\n"
    "end\n"
    "section memo height=800\n"
    "  field Notes top=0 left=0 width=3000 height=700\n"
    "end\n"
    "section framed height=600\n"
    "  field frame kind=box top=0 left=0 width=2000 height=500 pen=20\n"
    "  field title top=100 left=700 width=600 height=240 align=centre\n"
    "end\n"
    "section placed height=300\n"
    "  field right  top=0 left=0    width=636  height=240 align=right\n"
    "  field centre top=0 left=2000 width=2000 height=240 align=centre\n"
    "end\n";

// A fixture whose engine prints to files in a folder of its own. Positions in the layout are in
// twips from the margin, word boxes in points from the page's edge, so a check converts by 36 +
// twips / 20, where 36 points is the margin of 720 twips.
class EngineOverflow : public ::testing::Test {
 protected:
  // Loads the layout into whatever engine_ holds now. GoogleTest calls it before a test, and tests
  // that replace engine_ call it again, because a new engine has no sections yet.
  void SetUp() override {
    test::Load(*engine_, test::WriteFile(folder_.Path("Sample.rdn"), kLayout));
  }

  // The date is the same in all rows: it bounds the amount on the left and, fitting its field,
  // gives the full-size height that other words are compared with.
  void Detail(const Text& amount, const Text& group, const Text& notes) {
    test::SetText(*engine_, u"detail", u"date", u"01/02/25");
    test::SetText(*engine_, u"detail", u"amount", amount);
    test::SetText(*engine_, u"detail", u"group", group);
    test::SetText(*engine_, u"detail", u"Notes", notes);
    engine_->PrintSection(u"detail");
  }

  // Ends the report and gives its words as placed on the page.
  std::vector<WordBox> Finish() {
    // The report must end first: the words are read from the finished document.
    engine_->EndReport();
    return test::PdfWords(engine_->LastDocumentPath());
  }

  // Declared before engine_, whose initialiser uses its path; the engine is also released before
  // the folder, as members are destroyed in reverse order.
  TempFolder folder_;
  std::shared_ptr<ReportEngine> engine_ =
      test::MakeEngine(folder_.Path(), report::TargetNumber(report::OutputTarget::kFile));
};

// Whether a word is drawn in a smaller size than a word of its field's size.
bool Smaller(const WordBox& word, const WordBox& fullSize) {
  // The 5 percent leaves room for rounding: beside a full-size box 10 high, a word 9.6 high counts
  // as the same size and one 9.4 high as smaller.
  return word.yMax - word.yMin < (fullSize.yMax - fullSize.yMin) * 0.95;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  // The search resumes one character after a match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST_F(EngineOverflow, OneLineTextsRunOnOrShrinkAndNeverCoverTheirNeighbours) {
  // Whole means at full size, even where the text runs on past its field.
  enum class Drawn { Whole, Smaller, Cut };
  struct Case {
    const char* name;
    Text amount;
    Text group;
    Text notes;
    Drawn amountDrawn;
    Drawn groupDrawn;
    const char* said;  // what the warning says of the amount, "" for none
  };
  // With 127.2 twips a digit and 1270 to spare, nine digits take about 1145 and still have room
  // for the point; twelve take about 1526, so they must shrink; nineteen take about 2417, too much
  // even for the smaller size.
  const Case cases[] = {
      {"fits", u"12.34", u"CLEAN", u"note", Drawn::Whole, Drawn::Whole, ""},
      {"nine digits run on to the left", u"1234567.89", u"CLEAN", u"note", Drawn::Whole,
       Drawn::Whole, "it runs on into the free space"},
      {"twelve digits are drawn smaller", u"1234567890.12", u"CLEAN", u"note", Drawn::Smaller,
       Drawn::Whole, "instead of 10 pt"},
      {"far too many digits are cut, visibly", u"12345678901234567.89", u"CLEAN", u"note",
       Drawn::Cut, Drawn::Whole, "the rest is cut off"},
      {"a group before a note shrinks", u"1.00", u"MAINTENANCE", u"note", Drawn::Whole,
       Drawn::Smaller, ""},
      {"a group with an empty note beside it runs on", u"1.00", u"MAINTENANCE", u"", Drawn::Whole,
       Drawn::Whole, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // A new engine for each case: a field is warned of once per run, so with a shared engine the
    // later cases would find their warning already spent.
    engine_ = test::MakeEngine(folder.Path(), report::TargetNumber(report::OutputTarget::kFile));
    SetUp();
    test::CapturedStderr errors;
    Detail(c.amount, c.group, c.notes);
    const std::vector<WordBox> words = Finish();
    // Read after Finish, since the layout runs on its own thread and may still have warnings to
    // give until the report has ended.
    const std::string said = errors.Text();

    const WordBox date = test::FindWord(words, "01/02/25");
    const std::string amount = ToUtf8(c.amount);
    // A cut amount is no longer in the document under its full text, so it is found by its ending
    // instead.
    if (c.amountDrawn == Drawn::Cut) {
      ASSERT_FALSE(words.empty());
      const auto cut = std::find_if(words.begin(), words.end(), [&](const WordBox& w) {
        // The ellipsis takes three bytes in UTF-8; asking for more than three makes sure some of
        // the amount is left before it.
        return w.text.size() > 3 && w.text.compare(w.text.size() - 3, 3, "\u2026") == 0;
      });
      ASSERT_NE(cut, words.end()) << "a cut amount ends in an ellipsis";
      // rfind from position 0 can match only at the start, so this checks that the digits kept are
      // the amount's first ones, with none changed or skipped.
      EXPECT_EQ(amount.rfind(cut->text.substr(0, cut->text.size() - 3), 0), 0u) << cut->text;
      EXPECT_GE(cut->xMin, date.xMax);
    } else {
      const WordBox shown = test::FindWord(words, amount);
      EXPECT_GE(shown.xMin, date.xMax) << "the amount stays clear of the date";
      // The field ends at 2400 + 600 = 3000 twips, which is 186 points from the page's edge; half
      // a point is allowed for rounding.
      EXPECT_LE(shown.xMax, 36 + 3000 / 20.0 + 0.5) << "and ends at its field's right edge";
      // Comparing the two truths fails both ways: when a text shrinks needlessly and when it
      // should have shrunk but did not.
      EXPECT_EQ(Smaller(shown, date), c.amountDrawn == Drawn::Smaller);
    }
    const WordBox group = test::FindWord(words, ToUtf8(c.group));
    EXPECT_GE(group.xMin, 36 + 3100 / 20.0 - 0.5);
    EXPECT_EQ(Smaller(group, date), c.groupDrawn == Drawn::Smaller);
    // An empty note puts no word on the page to measure against.
    if (!c.notes.empty()) {
      EXPECT_LE(group.xMax, test::FindWord(words, ToUtf8(c.notes)).xMin)
          << "the group stays clear of the note";
    }

    if (*c.said) {
      EXPECT_NE(said.find("Sample.rdn: a text in field 'amount' of section 'detail' needs"),
                std::string::npos)
          << said;
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    } else {
      EXPECT_EQ(said.find("field 'amount'"), std::string::npos) << said;
    }
    // MAINTENANCE is too wide for its field in both of its cases, so a warning is due whether it
    // shrinks or runs on; CLEAN fits and must give none.
    EXPECT_EQ(said.find("field 'group'") != std::string::npos, c.group == u"MAINTENANCE") << said;
  }
}

TEST_F(EngineOverflow, EachFieldIsToldOfOncePerRun) {
  test::CapturedStderr errors;
  // The three amounts run on, shrink and are cut in turn: a different outcome for a field already
  // told of must not bring a second warning.
  Detail(u"1234567.89", u"MAINTENANCE", u"note");
  Detail(u"1234567890.12", u"MAINTENANCE", u"note");
  Detail(u"12345678901234567.89", u"CLEAN", u"note");
  engine_->EndReport();
  // A second document of the same run: still nothing more to say.
  Detail(u"1234567.89", u"MAINTENANCE", u"note");
  engine_->EndReport();
  const std::string said = errors.Text();
  EXPECT_EQ(Count(said, "field 'amount' of section 'detail'"), 1u) << said;
  EXPECT_EQ(Count(said, "field 'group' of section 'detail'"), 1u) << said;
}

TEST_F(EngineOverflow, TallerFieldsShrinkTheirTextUntilEveryLineFits) {
  Text note;
  for (int word = 1; word <= 20; ++word) note += u"word" + FromUtf8(std::to_string(word)) + u" ";
  note += u"end.";
  test::CapturedStderr errors;
  test::SetText(*engine_, u"memo", u"Notes", note);
  engine_->PrintSection(u"memo");
  const std::vector<WordBox> words = Finish();
  for (int word = 1; word <= 20; ++word) {
    const WordBox shown = test::FindWord(words, "word" + std::to_string(word));
    EXPECT_LE(shown.xMax, 36 + 3000 / 20.0 + 0.5);
    // The section is the first on the page, so the field's bottom is 36 + 700 / 20 = 71 points
    // down; y grows downwards here.
    EXPECT_LE(shown.yMax, 36 + 700 / 20.0 + 0.5);
  }
  // The result is not needed: looking up the last word checks that the text's end was drawn too.
  test::FindWord(words, "end.");
  // The expected text stops before the size, so the test does not depend on which size the engine
  // settles on.
  EXPECT_NE(errors.Text().find("field 'Notes' of section 'memo' needs more lines than the field "
                               "holds: it is drawn at "),
            std::string::npos)
      << errors.Text();
}

TEST_F(EngineOverflow, ACentredTextRunsOnBothWaysInsideItsFrame) {
  test::SetText(*engine_, u"framed", u"title", u"A centred title");
  engine_->PrintSection(u"framed");
  const std::vector<WordBox> words = Finish();
  // The text comes back as separate words, so its extent is taken from the first word's left edge
  // to the last word's right edge.
  const WordBox first = test::FindWord(words, "A");
  const WordBox last = test::FindWord(words, "title");
  // The field's centre is 700 + 300 = 1000 twips, also the middle of the 2000 wide frame, which
  // gives 86 points.
  const double middle = 36 + (700 + 300) / 20.0;
  EXPECT_NEAR((first.xMin + last.xMax) / 2, middle, 1.0);
  // The pen's 20 twips are taken off at both sides, so the text must lie between 37 and 135 points
  // and not touch the frame's lines.
  EXPECT_GT(first.xMin, 36 + 20 / 20.0);
  EXPECT_LT(last.xMax, 36 + (2000 - 20) / 20.0);
}

// A one-line text that fits is placed by its own width, up to one exactly
// as wide as its field (five digits are 636 twips): right-aligned it ends
// at the field's right edge, centred its middle is the field's.
TEST_F(EngineOverflow, TextsThatFitArePlacedByTheirWidth) {
  struct Case {
    const char16_t* field;
    const char16_t* text;
    double middle;  // points from the page's left edge
  };
  const double right = 36 + 636 / 20.0;
  // Five digits are 31.8 points wide and three are 19.08. Right-aligned text has its middle half
  // its width before the right edge at 67.8: 51.9 and 58.26 points.
  const Case cases[] = {
      {u"right", u"12345", right - 31.8 / 2},
      {u"right", u"123", right - 19.08 / 2},
      {u"centre", u"123", 36 + 3000 / 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    TempFolder folder;
    engine_ = test::MakeEngine(folder.Path(), report::TargetNumber(report::OutputTarget::kFile));
    SetUp();
    test::CapturedStderr errors;
    test::SetText(*engine_, u"placed", c.field, c.text);
    engine_->PrintSection(u"placed");
    const WordBox shown = test::FindWord(Finish(), ToUtf8(c.text));
    EXPECT_NEAR((shown.xMin + shown.xMax) / 2, c.middle, 0.05);
    // The five digits fill their field exactly, and that still counts as fitting: no warning may
    // appear.
    EXPECT_EQ(errors.Text().find("a text in field"), std::string::npos) << errors.Text();
  }
}

// Narrowed after a text fitted it: the field is measured as it is now.
TEST_F(EngineOverflow, FitTextReportsAFieldTooNarrowForOneCharacter) {
  auto detail = engine_->Section(Variant(u"detail"));
  auto notes = detail->Field(Variant(u"Notes"));
  Text work = u"Wide";
  // A marker value, so that a write to rest by a failing call would show.
  Text rest = u"stale";
  engine_->FitText(*notes, work, rest);
  ASSERT_EQ(work, u"Wide");
  // 40 twips is 2 points, too narrow for even the "W".
  notes->SetWidth(40);
  rest = u"stale";
  try {
    engine_->FitText(*notes, work, rest);
    FAIL() << "no piece fits, and FitText said nothing";
  } catch (const RunTimeError& failure) {
    EXPECT_EQ(failure.Number(), engine_err::kFieldTooSmall);
    EXPECT_NE(failure.Description().find(u"field 'Notes' of section 'detail'"), Text::npos);
  }
  // A failed call leaves both texts as they were, so the caller loses none of its text.
  EXPECT_EQ(work, u"Wide");
  EXPECT_EQ(rest, u"stale");
}

// The example's money columns are wide enough that no amount a landlord
// meets needs any of the above.
TEST(ExampleDefinition, AmountsAndTotalsHoldNineDigitsBeforeThePointWithSeparators) {
  const Definition example = LoadDefinitionFile(QM_SOURCE_DIR "/examples/Expenses.rdn");
  const std::pair<const char16_t*, const char16_t*> moneyFields[] = {
      {u"detail", u"amount"}, {u"ReportFooter", u"Reporttotal"}};
  for (const auto& [sectionName, fieldName] : moneyFields) {
    SCOPED_TRACE(ToUtf8(fieldName));
    const auto section =
        std::find_if(example.sections.begin(), example.sections.end(),
                     [&](const SectionDefinition& s) { return s.name == sectionName; });
    ASSERT_NE(section, example.sections.end());
    const auto field = std::find_if(section->fields.begin(), section->fields.end(),
                                    [&](const FieldDefinition& f) { return f.name == fieldName; });
    ASSERT_NE(field, section->fields.end());
    const FontSpec& font = field->font;
    // Width is given in points and multiplied by 20 to compare with the field's twips. The field's
    // own family, style and size are used, so a change of font in the example is tested as well as
    // a change of width.
    const double needed =
        Font::Find(font.family, font.bold, font.italic)->Width(u"999,999,999.99", font.sizePoints) *
        20;
    EXPECT_LE(needed, field->width);
  }
}

}  // namespace
}  // namespace qm::reportengine
