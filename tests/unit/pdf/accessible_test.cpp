// An accessible PDF: the writer declares PDF/UA-1 only for a tagged file
// whose every claim holds (each drawing marked as content or decoration, a
// title shown, a language named), and the checker finds what is missing.
#include <gtest/gtest.h>

#include "pdf_test_files.h"
#include "reportengine/pdf/pdf_writer.h"

namespace qm::reportengine {
namespace {

using test::RunTool;
using test::Sans;
using test::ShellQuote;
using test::TempFolder;

struct Page {
  bool unmarkedRule = false;  // a rule drawn outside any marked sequence
  std::string logo;           // the figure's image file
};

// A heading, a one-row table with its header cell, a rule as decoration
// and a logo as a figure.
void WritePage(PdfWriter& writer, const Page& page) {
  writer.BeginPage(595.28, 841.89);
  const int part = writer.OpenElement("Sect", 0);
  const int heading = writer.OpenElement("H1", part);
  writer.BeginContent(heading);
  writer.DrawText(Sans(), 12, 36, 60, u"Expense Details 1 Wide Street");
  writer.EndMarked();
  writer.CloseElement(heading);
  const int figure = writer.OpenElement("Figure", part, "Small Lets");
  writer.BeginContent(figure);
  writer.DrawImage(page.logo, 400, 36, 120, 60);
  if (writer.EndMarked()) {
    writer.CloseElement(figure);
  } else {
    writer.DiscardElement(figure);
  }
  const int table = writer.OpenElement("Table", part);
  for (const char* cell : {"TH", "TD"}) {
    const int row = writer.OpenElement("TR", table);
    const int element = writer.OpenElement(cell, row);
    writer.BeginContent(element);
    writer.DrawText(Sans(), 9, 36, cell[1] == 'H' ? 100 : 115,
                    cell[1] == 'H' ? u"Date" : u"01/02/24");
    writer.EndMarked();
    writer.CloseElement(element);
    writer.CloseElement(row);
  }
  writer.CloseElement(table);
  writer.CloseElement(part);
  if (!page.unmarkedRule) writer.BeginArtifact();
  writer.DrawLine(36, 130, 559, 130, 0.6);
  if (!page.unmarkedRule) writer.EndMarked();
  // Decoration that draws nothing leaves no trace.
  writer.BeginArtifact();
  EXPECT_FALSE(writer.EndMarked());
  writer.EndPage();
}

TEST(AccessiblePdf, DeclaredOnlyWhenTaggedTitledInALanguageAndEverythingMarked) {
  TempFolder folder;
  const std::string logo = folder.Path("logo.png");
  test::WritePixbufImage(logo, "png", 40, 20, false);
  struct Case {
    const char* name;
    std::string title;
    std::string language;
    bool archival;
    Page page;
    bool declared;
    std::vector<std::string> failing;  // what the checker must find, in its order
  };
  const Case cases[] = {
      {"accessible and archival", "Expenses", "en-GB", true, {false, logo}, true, {}},
      {"accessible, not archival", "Expenses", "en-GB", false, {false, logo}, true, {}},
      // The figure that draws nothing is taken out of the page and the tree.
      {"missing logo", "Expenses", "en-GB", true, {false, folder.Path("none.png")}, true, {}},
      {"a rule drawn unmarked", "Expenses", "en-GB", true, {true, logo}, false, {"5", "7.1"}},
      {"no title", "", "en-GB", true, {false, logo}, false, {"5", "7.1"}},
      {"no language", "Expenses", "", true, {false, logo}, false, {"5", "7.2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = folder.Path(std::string(c.name) + ".pdf");
    DocumentInfo info{c.title};
    info.language = c.language;
    info.archival = c.archival;
    info.tagged = true;
    test::PdfAt writer(pdf, info);
    WritePage(writer, c.page);
    writer.Finish();
    EXPECT_EQ(writer.DeclaredAccessible(), c.declared);
    const auto report = test::RunChecker("pdfua_check.py", pdf);
    EXPECT_EQ(report.exitCode, c.failing.empty() ? 0 : 1) << report.output;
    EXPECT_EQ(test::FailedClauses(report.output), c.failing) << report.output;
    EXPECT_EQ(RunTool("qpdf --check " + ShellQuote(pdf)).exitCode, 0);
  }
}

}  // namespace
}  // namespace qm::reportengine
