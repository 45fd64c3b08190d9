// The structure tree of a tagged report, as a screen reader follows it: a
// part per property with its heading and logo, a table whose rows are the
// printed rows in order (a note carried on to the next page stays in its
// row's cell), the total as its own row, and decoration left out.
#include <gtest/gtest.h>

#include "pdf_test_files.h"
#include "reportengine/delivery/pending_file.h"
#include "reportengine/document_builder.h"
#include "reportengine/document_setup.h"
#include "reportengine/report_model.h"

namespace qm::reportengine {
namespace {

using test::CountOf;
using test::RunTool;
using test::ShellQuote;
using test::TempFolder;

Definition TaggedDefinition(const std::string& documentLine) {
  return ParseDefinition(
      documentLine +
          "section Header height=700 tag=part heading=Title\n"
          "  field frame kind=box top=0 width=6000 height=660\n"
          "  field Title top=40 left=100 width=5800 height=300 size=12\n"
          "  field logo kind=image top=0 left=7000 width=1000 height=500 alt-from=Company\n"
          "  field Company top=360 left=100 width=5800 height=250\n"
          "end\n"
          "section PageHeader height=300 tag=head\n"
          "  field h1 width=2000 height=250 caption=Date\n"
          "  field h2 left=2100 width=4000 height=250 caption=Notes\n"
          "  field rule kind=line top=280 width=6100 height=0\n"
          "end\n"
          "section detail height=250 tag=row continue=Notes\n"
          "  field date width=2000 height=250\n"
          "  field Notes left=2100 width=4000 height=250\n"
          "end\n"
          "section ReportFooter height=300 tag=total\n"
          "  field label width=2000 height=250 caption=Total\n"
          "  field sum left=2100 width=4000 height=250\n"
          "end\n"
          "section Footer height=300 tag=artifact\n"
          "  field note width=6000 height=250 caption=\"Printed by Quillmoor\"\n"
          "end\n",
      "Tagged.rdn");
}

struct Sections {
  explicit Sections(Definition& definition) {
    for (SectionDefinition& section : definition.sections) {
      all.push_back(std::make_unique<SectionModel>(section));
    }
  }
  SectionModel& operator[](size_t i) { return *all[i]; }
  std::vector<std::unique_ptr<SectionModel>> all;
};

void Set(SectionModel& section, const char16_t* field, const Text& text) {
  section.Field(Variant(field))->SetText(text);
}

// Two properties; the first one's note goes on over a page break.
void WriteStatements(const TempFolder& folder, const std::string& name,
                     const std::string& documentLine, const std::string& logo) {
  Definition definition = TaggedDefinition(documentLine);
  Sections s(definition);
  PendingFile file(folder.Path(), "tagged");
  DocumentBuilder document(file.Descriptor(), name, DocumentInfoFor(definition), false);
  const PageSetup& page = definition.page;
  const char16_t* titles[] = {u"Expense Details 1 Wide Street", u"Expense Details 2 Narrow Lane"};
  for (int part = 0; part < 2; ++part) {
    if (part > 0) document.BreakPage();
    Set(s[0], u"Title", titles[part]);
    Set(s[0], u"Company", u"Small Lets");
    Set(s[0], u"logo", FromUtf8(logo));
    document.Print(s[0], page);
    document.Print(s[1], page);
    Set(s[2], u"date", u"01/02/24");
    Set(s[2], u"Notes", part == 0 ? u"Gutter cleared" : u"Boiler serviced");
    document.Print(s[2], page);
    if (part == 0) {
      document.BreakPage();
      s[2].ClearFields();
      Set(s[2], u"Notes", u"and downpipe fixed");
      document.Print(s[2], page);
      s[2].ClearFields();
      Set(s[2], u"date", u"03/04/24");
      document.Print(s[2], page);
    }
    s[2].ClearFields();
    Set(s[3], u"sum", part == 0 ? u"120.00" : u"80.00");
    document.Print(s[3], page);
    document.Print(s[4], page);
  }
  document.Finish();
  file.PublishAs(name);
}

// One part's expected tree as pdfinfo -struct-text shows it.
std::string Part(const std::string& title, const std::string& rows, const std::string& total,
                 bool logo = true) {
  return "  Sect\n"
         "    H1 (block)\n"
         "      \"" +
         title + "\"\n" +
         (logo ? "    Figure:\n"
                 "       /Placement /Block\n"
                 "      \"\"\n"
               : "") +
         "    P (block)\n"
         "      \"Small Lets\"\n"
         "    Table (block)\n"
         "      THead\n"
         "        TR\n"
         "          TH:\n"
         "             /Scope /Column\n"
         "            \"Date\"\n"
         "          TH:\n"
         "             /Scope /Column\n"
         "            \"Notes\"\n"
         "      TBody\n" +
         rows +
         "      TFoot\n"
         "        TR\n"
         "          TD\n"
         "            \"Total\"\n"
         "          TD\n"
         "            \"" +
         total + "\"\n";
}

std::string Row(const std::string& date, const std::string& notes) {
  return "        TR\n          TD\n" + (date.empty() ? "" : "            \"" + date + "\"\n") +
         "          TD\n" + notes;
}

TEST(TaggedPdf, TheTreeHoldsEachPartsHeadingRowsAndTotalInReadingOrder) {
  TempFolder folder;
  const std::string logo = folder.Path("logo.png");
  test::WritePixbufImage(logo, "png", 40, 20, false);
  const std::string pdf = folder.Path("tagged.pdf");
  WriteStatements(folder, "tagged.pdf", "document lang=en-GB tagged=yes\n", logo);

  const std::string expected =
      "Document\n" +
      Part("Expense Details 1 Wide Street",
           Row("01/02/24", "            \"Gutter cleared\"\n            \"and downpipe fixed\"\n") +
               Row("03/04/24", ""),
           "120.00") +
      Part("Expense Details 2 Narrow Lane", Row("01/02/24", "            \"Boiler serviced\"\n"),
           "80.00");
  EXPECT_EQ(RunTool("pdfinfo -struct-text " + ShellQuote(pdf)).output, expected);

  const std::string info = RunTool("pdfinfo " + ShellQuote(pdf)).output;
  EXPECT_NE(info.find("Tagged:          yes"), std::string::npos) << info;
  // The note's second line is on page 2: a reference to marked content
  // on another page than its cell's.
  const std::string objects =
      RunTool("qpdf --qdf --object-streams=disable " + ShellQuote(pdf) + " - | strings").output;
  EXPECT_EQ(CountOf(objects, "/Type /MCR"), 1u);
  EXPECT_NE(objects.find("/Alt (Small Lets)"), std::string::npos);
  EXPECT_EQ(CountOf(objects, "/StructParents"), 3u);
  // Box, rule and the artifact section's text are decoration.
  EXPECT_EQ(CountOf(objects, "/Artifact BMC"), 2u * 3u);
  for (const char* checker : {"pdfa_check.py", "pdfua_check.py"}) {
    const auto check = test::RunChecker(checker, pdf);
    EXPECT_EQ(check.exitCode, 0) << checker << "\n" << check.output;
  }
  const std::string xmp = RunTool("pdfinfo -meta " + ShellQuote(pdf)).output;
  EXPECT_NE(xmp.find("<pdfuaid:part>1</pdfuaid:part>"), std::string::npos) << xmp;
}

// A logo whose file is missing draws nothing: no figure in the tree, no
// marked content on the page, and the rest as before.
TEST(TaggedPdf, AFigureThatDrawsNothingIsLeftOut) {
  TempFolder folder;
  const std::string pdf = folder.Path("nologo.pdf");
  WriteStatements(folder, "nologo.pdf", "document lang=en-GB tagged=yes\n",
                  folder.Path("missing.png"));
  const std::string expected =
      "Document\n" +
      Part("Expense Details 1 Wide Street",
           Row("01/02/24", "            \"Gutter cleared\"\n            \"and downpipe fixed\"\n") +
               Row("03/04/24", ""),
           "120.00", false) +
      Part("Expense Details 2 Narrow Lane", Row("01/02/24", "            \"Boiler serviced\"\n"),
           "80.00", false);
  EXPECT_EQ(RunTool("pdfinfo -struct-text " + ShellQuote(pdf)).output, expected);
  const std::string objects =
      RunTool("qpdf --qdf --object-streams=disable " + ShellQuote(pdf) + " - | strings").output;
  EXPECT_EQ(CountOf(objects, "/Figure"), 0u);
  const auto check = test::RunChecker("pdfua_check.py", pdf);
  EXPECT_EQ(check.exitCode, 0) << check.output;
}

TEST(TaggedPdf, AnUntaggedDefinitionWritesNoStructure) {
  TempFolder folder;
  const std::string pdf = folder.Path("plain.pdf");
  WriteStatements(folder, "plain.pdf", "", "");
  EXPECT_EQ(RunTool("pdfinfo -struct-text " + ShellQuote(pdf)).output, "");
  const std::string objects =
      RunTool("qpdf --qdf --object-streams=disable " + ShellQuote(pdf) + " - | strings").output;
  EXPECT_EQ(CountOf(objects, "BDC"), 0u);
  EXPECT_EQ(CountOf(objects, "/StructTreeRoot"), 0u);
  EXPECT_EQ(CountOf(objects, "/MarkInfo"), 0u);
  const auto check = test::RunChecker("pdfua_check.py", pdf);
  EXPECT_EQ(check.exitCode, 1) << check.output;
  EXPECT_NE(check.output.find("FAIL 5 PDF/UA identification"), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("FAIL 7.1 every page's content tagged or decoration"),
            std::string::npos)
      << check.output;
}

}  // namespace
}  // namespace qm::reportengine
