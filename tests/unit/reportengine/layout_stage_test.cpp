// The engine lays out its pages on a thread of their own while the caller
// fills the next sections: the pages must be those laid out in step with
// the prints, and what the layout meets must still reach the caller.
#include <gtest/gtest.h>

#include "core/error.h"
#include "doubles/file_size_limit.h"
#include "engine_fixture.h"
#include "reportengine/delivery/pending_file.h"
#include "reportengine/document_builder.h"

namespace qm::reportengine {
namespace {

using test::TempFolder;

constexpr char kLayout[] =
    "page A4 portrait margins=720\n"
    "section Header height=400\n"
    "  field Title top=0 left=0 width=10466 height=300 size=12 bold\n"
    "end\n"
    "section detail height=240\n"
    "  field date top=0 left=0 width=1400 height=240\n"
    "  field amount top=0 left=1500 width=1200 height=240 align=1\n"
    "  field Notes top=0 left=2800 width=3000 height=240\n"
    "end\n";

// What one step of a run does to a report: a new page, a section printed,
// and now and then a field moved or a text that does not fit its field.
struct RunStep {
  bool newPage = false;
  const char16_t* section = u"detail";
  Text date, amount, notes;
  int32_t amountLeft = -1;  // moves the amount field first, when set
};

// Far more steps than one hand-over holds, with page breaks inside and
// across hand-overs, a field moved midway and texts too wide for it.
std::vector<RunStep> LongRun() {
  std::vector<RunStep> steps;
  for (int row = 1; row <= 1500; ++row) {
    if (row % 300 == 1) {
      steps.push_back({.newPage = row > 1});
      steps.push_back({.section = u"Header"});
    }
    RunStep step;
    step.date = FromUtf8("d" + std::to_string(row));
    step.amount = row % 97 == 0 ? u"123456789012345.00" : FromUtf8(std::to_string(row) + ".50");
    step.notes = row % 5 == 0 ? u"" : FromUtf8("note of row " + std::to_string(row));
    if (row == 700) step.amountLeft = 1700;
    steps.push_back(step);
  }
  return steps;
}

// Applies a step through the engine's interface.
void RunThroughEngine(ReportEngine& engine, const RunStep& step) {
  if (step.newPage) return engine.NewPage();
  auto section = engine.Section(Variant(step.section));
  if (step.amountLeft >= 0) section->Field(Variant(u"amount"))->SetLeft(step.amountLeft);
  if (Text(step.section) == u"Header") {
    section->Field(Variant(u"Title"))->SetText(u"Expense Details");
  } else {
    section->Field(Variant(u"date"))->SetText(step.date);
    section->Field(Variant(u"amount"))->SetText(step.amount);
    section->Field(Variant(u"Notes"))->SetText(step.notes);
  }
  engine.PrintSection(section->Name());
}

TEST(LayoutStage, PagesAreThoseLaidOutInStepWithThePrints) {
  TempFolder folder;
  const std::string definitionPath = test::WriteFile(folder.Path("Sample.rdn"), kLayout);
  const std::vector<RunStep> steps = LongRun();

  // In step: each print laid out before the next is filled, each from a
  // section made afresh.
  const Definition definition = LoadDefinitionFile(definitionPath);
  PendingFile file(folder.Path(), "in-step");
  {
    DocumentBuilder document(file.Descriptor(), "in step", DocumentInfo{"Sample"}, false);
    int32_t amountLeft = -1;
    for (const RunStep& step : steps) {
      if (step.newPage) {
        document.BreakPage();
        continue;
      }
      if (Text(step.section) == u"Header") {
        SectionModel header(definition.sections[0]);
        header.Field(Variant(u"Title"))->SetText(u"Expense Details");
        document.Print(header, definition.page);
        continue;
      }
      if (step.amountLeft >= 0) amountLeft = step.amountLeft;
      SectionModel detail(definition.sections[1]);
      if (amountLeft >= 0) detail.Field(Variant(u"amount"))->SetLeft(amountLeft);
      detail.Field(Variant(u"date"))->SetText(step.date);
      detail.Field(Variant(u"amount"))->SetText(step.amount);
      detail.Field(Variant(u"Notes"))->SetText(step.notes);
      document.Print(detail, definition.page);
    }
    document.Finish();
  }
  file.PublishAs("in-step.pdf");

  // Through the engine, laid out beside the run.
  TempFolder output;
  auto engine = test::MakeEngine(output.Path(), report::TargetNumber(report::OutputTarget::kFile));
  test::Load(*engine, definitionPath);
  test::CapturedStderr errors;
  for (const RunStep& step : steps) RunThroughEngine(*engine, step);
  engine->EndReport();
  const std::string said = errors.Text();

  const std::vector<test::WordBox> expected = test::PdfWords(folder.Path("in-step.pdf"));
  const std::vector<test::WordBox> words = test::PdfWords(engine->LastDocumentPath());
  ASSERT_EQ(words.size(), expected.size());
  for (size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(words[i].page, expected[i].page);
    EXPECT_EQ(words[i].text, expected[i].text);
    EXPECT_DOUBLE_EQ(words[i].xMin, expected[i].xMin);
    EXPECT_DOUBLE_EQ(words[i].yMin, expected[i].yMin);
  }
  // The field moved midway is drawn where it was moved to from then on.
  EXPECT_GT(test::FindWord(words, "700.50").xMin, test::FindWord(words, "699.50").xMin + 5);
  // The amount too wide for its field, met deep in the run, is told once,
  // before the report is said to be done.
  const size_t told = said.find("field 'amount' of section 'detail'");
  ASSERT_NE(told, std::string::npos) << said;
  EXPECT_EQ(said.find("field 'amount'", told + 1), std::string::npos) << said;
  EXPECT_LT(told, said.find("the report is in")) << said;
}

// What the engine prints of its own accord at a page break shows its
// sections as they stood when the page turned, however far behind the
// layout is: the caller changes them before every row.
TEST(LayoutStage, WhatTheEngineRepeatsIsAsItStoodWhenThePageTurned) {
  constexpr char kPaged[] =
      "page A4 portrait margins=720\n"
      "section Head height=300 continued\n"
      "  field state top=0 left=0 width=5000 height=240\n"
      "end\n"
      "section detail height=240\n"
      "  field date top=0 left=0 width=3000 height=240\n"
      "end\n"
      "section Foot height=300 pagefooter\n"
      "  field state top=0 left=0 width=5000 height=240\n"
      "  field p kind=page top=0 left=5466 width=5000 height=240 align=right "
      "caption=\"p{page}/{pages}\"\n"
      "end\n";
  TempFolder folder;
  TempFolder output;
  auto engine = test::MakeEngine(output.Path(), report::TargetNumber(report::OutputTarget::kFile));
  test::Load(*engine, test::WriteFile(folder.Path("Paged.rdn"), kPaged));
  constexpr int kRows = 400;
  for (int row = 1; row <= kRows; ++row) {
    const std::string n = std::to_string(row);
    test::SetText(*engine, u"Head", u"state", FromUtf8("h" + n));
    test::SetText(*engine, u"Foot", u"state", FromUtf8("f" + n));
    test::SetText(*engine, u"detail", u"date", FromUtf8("d" + n));
    engine->PrintSection(u"detail");
  }
  test::SetText(*engine, u"Foot", u"state", u"fend");
  engine->EndReport();

  // By page: its first row, and what the engine drew on it.
  struct Page {
    std::string firstRow, head, foot, number;
  };
  std::vector<Page> pages;
  for (const test::WordBox& word : test::PdfWords(engine->LastDocumentPath())) {
    if (static_cast<size_t>(word.page) > pages.size()) pages.resize(word.page);
    Page& page = pages[word.page - 1];
    const char kind = word.text[0];
    if (kind == 'd' && page.firstRow.empty()) page.firstRow = word.text.substr(1);
    if (kind == 'h') page.head = word.text;
    if (kind == 'f') page.foot = word.text;
    if (kind == 'p') page.number = word.text;
  }
  ASSERT_GE(pages.size(), 5u);
  const std::string count = std::to_string(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    // The page turned when its first row was printed; the last one when
    // the report ended.
    const bool last = i + 1 == pages.size();
    EXPECT_EQ(pages[i].head, i == 0 ? "" : "h" + pages[i].firstRow);
    EXPECT_EQ(pages[i].foot, last ? "fend" : "f" + pages[i + 1].firstRow);
    EXPECT_EQ(pages[i].number, "p" + std::to_string(i + 1) + "/" + count);
  }
}

TEST(LayoutStage, ADiskThatFillsFailsTheRunWithItsMessageAndLeavesNoFile) {
  TempFolder folder;
  TempFolder output;
  const std::string definitionPath = test::WriteFile(folder.Path("Sample.rdn"), kLayout);
  auto engine = test::MakeEngine(output.Path(), report::TargetNumber(report::OutputTarget::kFile));
  test::Load(*engine, definitionPath);
  std::string message;
  {
    test::FileSizeLimit limit(128 * 1024);
    try {
      for (int64_t row = 0; row < 40000; ++row) {
        RunStep step;
        step.date = FromUtf8(std::to_string(row * 7919 % 100003));
        step.amount = FromUtf8(std::to_string(row * 104729 % 1000003) + ".25");
        step.notes = FromUtf8("note " + std::to_string(row * 31 % 9973));
        RunThroughEngine(*engine, step);
      }
      engine->EndReport();
    } catch (const RunTimeError& error) {
      message = ToUtf8(error.Description());
    }
  }
  EXPECT_NE(message.find("Cannot write the report being written in " + output.Path()),
            std::string::npos)
      << message;
  EXPECT_TRUE(engine->LastDocumentPath().empty());
  engine.reset();
  EXPECT_TRUE(test::FilesIn(output.Path()).empty());
}

// The document is made on the layout's thread: a failure to make it (no
// temporary file for the plain text) reaches the caller as it was raised,
// and the thread is gone, so the next document can be begun.
TEST(LayoutStage, ADocumentThatCannotBeMadeIsRaisedToTheCaller) {
  int made = 0;
  const LayoutStage::MakeDocument failing = [&made]() -> std::unique_ptr<DocumentBuilder> {
    ++made;
    throw RunTimeError(engine_err::kOutput, u"cannot create a temporary file: No space left",
                       kEngineSource);
  };
  for (int attempt = 1; attempt <= 3; ++attempt) {
    try {
      LayoutStage stage(failing);
      ADD_FAILURE() << "attempt " << attempt << ": no failure raised";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), engine_err::kOutput);
      EXPECT_EQ(ToUtf8(error.Description()), "cannot create a temporary file: No space left");
    }
    EXPECT_EQ(made, attempt);
  }
}

}  // namespace
}  // namespace qm::reportengine
