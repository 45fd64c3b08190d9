// An archival PDF: every PDF/A-2u clause the checker knows is met when the
// writer declares it, and the file does not declare it when a clause cannot
// be met; the document-level entries for readers (language, title shown).
#include <gtest/gtest.h>

#include "pdf_test_files.h"
#include "reportengine/pdf/pdf_writer.h"

namespace qm::reportengine {
namespace {

using test::RunTool;
using test::Sans;
using test::ShellQuote;
using test::TempFolder;

test::CommandResult Check(const std::string& pdf) { return test::RunChecker("pdfa_check.py", pdf); }

// A page with what a report draws: text in two fonts, a rule, a shaded
// box, a logo with transparent pixels.
void WriteReportPage(PdfWriter& writer, const std::string& logo, TextView line) {
  writer.BeginPage(595.28, 841.89);
  writer.DrawImage(logo, 400, 36, 120, 60);
  writer.DrawText(Sans(), 12, 36, 60, u"Statement of Expenses \u2013 M\u00E4rz");
  writer.DrawText(Font::Find("DejaVu Sans", true, false), 9, 36, 90, line);
  writer.DrawLine(36, 100, 559, 100, 0.6);
  writer.DrawRect(36, 110, 200, 40, 0.5, true);
  writer.EndPage();
}

TEST(ArchivalPdf, DeclaredOnlyWhenEveryCheckedClauseIsMet) {
  struct Case {
    const char* name;
    bool archival;
    const char16_t* line;
    bool declared;
    std::vector<std::string> failing;  // what the checker must find, in its order
  };
  const Case cases[] = {
      {"archival", true, u"Rent 1,200.00 \u05E9\u05DC\u05D5\u05DD", true, {}},
      // The missing-glyph box reads back as no character: not archival.
      {"missing glyph", true, u"box \U0010FFFD", false, {"6.2.11.8", "6.6.4"}},
      {"smallest file", false, u"Rent", false, {"6.2.3", "6.2.4.3", "6.6.2.1", "6.6.4", "6.6"}},
  };
  TempFolder folder;
  const std::string logo = folder.Path("logo.png");
  test::WritePixbufImage(logo, "png", 40, 20, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = folder.Path(std::string(c.name) + ".pdf");
    DocumentInfo info{"Expenses \"<&>\" M\xC3\xA4rz"};
    info.language = "en-GB";
    info.archival = c.archival;
    test::PdfAt writer(pdf, info);
    WriteReportPage(writer, logo, c.line);
    writer.Finish();
    EXPECT_EQ(writer.DeclaredArchival(), c.declared);
    const auto report = Check(pdf);
    EXPECT_EQ(report.exitCode, c.failing.empty() ? 0 : 1) << report.output;
    EXPECT_EQ(test::FailedClauses(report.output), c.failing) << report.output;
  }
}

TEST(ArchivalPdf, CatalogNamesTheLanguageAndShowsTheTitle) {
  TempFolder folder;
  const std::string pdf = folder.Path("lang.pdf");
  DocumentInfo info{"Expenses"};
  info.language = "de-DE";
  test::PdfAt writer(pdf, info);
  writer.BeginPage(595.28, 841.89);
  writer.DrawText(Sans(), 10, 36, 60, u"Miete");
  writer.EndPage();
  writer.Finish();
  const std::string catalog = RunTool("qpdf --show-object=trailer " + ShellQuote(pdf) +
                                      " && qpdf --show-object=1 " + ShellQuote(pdf))
                                  .output;
  EXPECT_NE(catalog.find("/Lang (de-DE)"), std::string::npos) << catalog;
  EXPECT_NE(catalog.find("/ViewerPreferences << /DisplayDocTitle true >>"), std::string::npos)
      << catalog;
}

}  // namespace
}  // namespace qm::reportengine
