// Continuation pages: what the engine prints of its own accord when a report
// goes on to another page, the page numbers it fills in, and a bookmark per
// report.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "reportengine/delivery/pending_file.h"
#include "reportengine/document_builder.h"

namespace qm::reportengine {
namespace {

using test::TempFolder;

// A4 with 720-twip margins: 15398 twips, 15098 above the footer. A
// report's first page holds Header, Headings and 59 rows; a continuation
// page its title, the headings once printed, and 60 rows.
constexpr char kLayout[] =
    "page A4 portrait margins=720\n"
    "section Header height=600\n"
    "  field Title top=0 left=0 width=10466 height=300 size=12 bold\n"
    "end\n"
    "section Continued height=300 continued\n"
    "  field t kind=title top=0 left=0 width=10466 height=240 caption=\"{title} (continued)\"\n"
    "end\n"
    "section Headings height=300 repeat\n"
    "  field h top=0 left=0 width=3000 height=240 caption=\"HEADINGS\"\n"
    "end\n"
    "section detail height=240\n"
    "  field date top=0 left=0 width=3000 height=240\n"
    "end\n"
    "section Foot height=300 pagefooter\n"
    "  field rule kind=line top=0 left=0 width=10466 height=0\n"
    "  field p kind=page top=40 left=0 width=5000 height=240\n"
    "  field d kind=documentpage top=40 left=5466 width=5000 height=240 align=right "
    "caption=\"Sheet {page} of {pages}\"\n"
    "end\n";

class Continuation : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Load(*engine_, test::WriteFile(folder_.Path("Paged.rdn"), kLayout));
  }
  // A report: its header (and the headings, when asked), then `rows` rows.
  void Report(const std::string& title, int rows, bool headings = true) {
    test::SetText(*engine_, u"Header", u"Title", FromUtf8(title));
    engine_->PrintSection(u"Header");
    if (headings) engine_->PrintSection(u"Headings");
    for (int row = 1; row <= rows; ++row) {
      test::SetText(*engine_, u"detail", u"date", FromUtf8(title + "-row" + std::to_string(row)));
      engine_->PrintSection(u"detail");
    }
  }

  TempFolder folder_;
  std::shared_ptr<ReportEngine> engine_ =
      test::MakeEngine(folder_.Path(), report::TargetNumber(report::OutputTarget::kFile));
};

TEST_F(Continuation, ContinuationPagesRepeatTitleAndHeadingsAndCountTheirReport) {
  Report("R1", 150);  // 59 + 60 + 31 rows
  engine_->NewPage();
  Report("R2", 70, false);  // 60 + 10 rows, no headings printed
  engine_->EndReport();
  const std::string pdf = engine_->LastDocumentPath();
  const std::vector<std::string> pages = test::PdfPageTexts(pdf, false);
  ASSERT_EQ(pages.size(), 5u);

  const struct {
    const char* starts;  // the page's first lines
    const char* firstRow;
    const char* ofReport;  // the footer's numbers
    const char* ofDocument;
  } expected[] = {
      {"R1\nHEADINGS\n", "R1-row1\n", "Page 1 of 3\n", "Sheet 1 of 5\n"},
      {"R1 (continued)\nHEADINGS\n", "R1-row60\n", "Page 2 of 3\n", "Sheet 2 of 5\n"},
      {"R1 (continued)\nHEADINGS\n", "R1-row120\n", "Page 3 of 3\n", "Sheet 3 of 5\n"},
      {"R2\n", "R2-row1\n", "Page 1 of 2\n", "Sheet 4 of 5\n"},
      {"R2 (continued)\n", "R2-row61\n", "Page 2 of 2\n", "Sheet 5 of 5\n"},
  };
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1) + ":\n" + pages[p]);
    EXPECT_EQ(pages[p].rfind(expected[p].starts, 0), 0u);
    EXPECT_NE(pages[p].find(expected[p].firstRow), std::string::npos);
    EXPECT_NE(pages[p].find(expected[p].ofReport), std::string::npos);
    EXPECT_NE(pages[p].find(expected[p].ofDocument), std::string::npos);
  }
  // The headings were printed in the first report only.
  EXPECT_EQ(pages[4].find("HEADINGS"), std::string::npos);

  // No row reaches into the footer, which begins 15098 twips below the
  // top margin.
  for (const test::WordBox& word : test::PdfWords(pdf)) {
    if (word.text.find("-row") != std::string::npos) {
      EXPECT_LE(word.yMax, 790.9) << word.text;
    }
  }

  EXPECT_EQ(test::PdfOutline(pdf), "/UseOutlines\nR1 -> 1\nR2 -> 4\n");
  EXPECT_EQ(test::RunCommand("qpdf --check " + test::ShellQuote(pdf) + " >/dev/null").exitCode, 0);
}

TEST_F(Continuation, AOneReportDocumentHasNoOutline) {
  Report("Only", 100);
  engine_->EndReport();
  const std::string pdf = engine_->LastDocumentPath();
  EXPECT_EQ(test::PdfPages(pdf), 2);
  EXPECT_EQ(test::PdfOutline(pdf), "\n");
  const std::string text = test::PdfText(pdf, false);
  EXPECT_NE(text.find("Page 2 of 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Sheet 2 of 2\n"), std::string::npos) << text;
}

// In a tagged document what the engine prints at a page break is
// decoration: screen readers read the statement, not the repeated title,
// headings and page numbers.
TEST(ContinuationTags, WhatTheEngineRepeatsIsLeftOutOfTheStructure) {
  TempFolder folder;
  auto engine = test::MakeEngine(folder.Path(), report::TargetNumber(report::OutputTarget::kFile));
  test::Load(*engine, test::WriteFile(folder.Path("Tagged.rdn"),
                                      std::string("document tagged=yes\n") + kLayout));
  test::SetText(*engine, u"Header", u"Title", u"R1");
  engine->PrintSection(u"Header");
  engine->PrintSection(u"Headings");
  for (int row = 1; row <= 70; ++row) {
    test::SetText(*engine, u"detail", u"date", FromUtf8("row" + std::to_string(row)));
    engine->PrintSection(u"detail");
  }
  engine->EndReport();
  const std::string pdf = engine->LastDocumentPath();
  const std::string tree = test::ToolOutput("pdfinfo -struct-text " + test::ShellQuote(pdf));
  EXPECT_NE(tree.find("\"row70\""), std::string::npos) << tree;
  // The program's print of the headings only.
  EXPECT_EQ(tree.find("HEADINGS"), tree.rfind("HEADINGS")) << tree;
  EXPECT_NE(tree.find("HEADINGS"), std::string::npos) << tree;
  for (const char* furniture : {"(continued)", "Page ", "Sheet "}) {
    EXPECT_EQ(tree.find(furniture), std::string::npos) << furniture << " in\n" << tree;
  }
  EXPECT_NE(test::PdfText(pdf, false).find("R1 (continued)\nHEADINGS"), std::string::npos);
  // Marked as such, as a tagged page leaves nothing unmarked: the title and
  // headings on page 2, and the two footers' rules and numbers.
  const std::string plain = folder.Path("plain.pdf");
  test::RunCommand("qpdf --qdf --object-streams=disable " + test::ShellQuote(pdf) + " " +
                   test::ShellQuote(plain));
  const std::string bytes = test::ReadFile(plain);
  size_t artifacts = 0;
  for (size_t at = 0; (at = bytes.find("/Artifact BMC", at)) != std::string::npos; ++at) {
    ++artifacts;
  }
  EXPECT_EQ(artifacts, 2u + 2 * 3);
}

// A document keeps the page furniture of the definition it was begun with,
// and the fields that wait for its count of pages, when another definition
// is loaded before it ends.
TEST_F(Continuation, ADefinitionLoadedMidwayLeavesTheDocumentsFooters) {
  Report("R1", 100);  // 59 + 41 rows
  test::Load(*engine_, test::WriteFile(folder_.Path("Tall.rdn"),
                                       "section detail height=5000\n"
                                       "  field date top=0 left=0 width=3000 height=240\n"
                                       "end\n"));
  test::SetText(*engine_, u"detail", u"date", u"tall");
  engine_->PrintSection(u"detail");
  engine_->EndReport();
  const std::vector<std::string> pages = test::PdfPageTexts(engine_->LastDocumentPath(), false);
  ASSERT_EQ(pages.size(), 3u);
  for (size_t p = 0; p < pages.size(); ++p) {
    EXPECT_NE(pages[p].find("Page " + std::to_string(p + 1) + " of 3\n"), std::string::npos)
        << pages[p];
  }
  EXPECT_NE(pages[2].find("tall"), std::string::npos);
}

// What the engine prints of its own accord is page furniture, not part of
// the report's text as an e-mail body gives it.
TEST(ContinuationText, PlainTextLeavesOutWhatTheEngineRepeats) {
  TempFolder folder;
  Definition definition = ParseDefinition(kLayout, "Paged.rdn");
  std::vector<std::shared_ptr<SectionModel>> sections;
  for (SectionDefinition& section : definition.sections) {
    sections.push_back(std::make_shared<SectionModel>(std::move(section)));
  }
  PendingFile file(folder.Path(), "plain");
  DocumentBuilder document(file.Descriptor(), "plain", DocumentInfo{"Plain"});
  document.UseSections(sections);
  sections[0]->Field(Variant(u"Title"))->SetText(u"R1");
  document.Print(*sections[0], definition.page);
  document.Print(*sections[2], definition.page);
  for (int row = 0; row < 80; ++row) {
    sections[3]->Field(Variant(u"date"))->SetText(u"row");
    document.Print(*sections[3], definition.page);
  }
  document.Finish();
  EXPECT_EQ(document.Pages(), 2);
  std::string expected = "R1\nHEADINGS\n";
  for (int row = 0; row < 80; ++row) expected += "row\n";
  EXPECT_EQ(document.PlainText(), expected);
}

}  // namespace
}  // namespace qm::reportengine
