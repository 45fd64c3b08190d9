// quillmoor print writes an archival, tagged statement: its structure tree
// reads the title, every expense row and the total in order, a long note
// printed piece by piece stays in its row, the language follows the
// user's locale, and every checked PDF/A-2u and PDF/UA-1 clause is met.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "command_runner.h"

namespace qm::test {
namespace {

// The quoted texts of pdfinfo -struct-text under each element, one line
// per element that holds text: "TD: 03/01/24".
std::vector<std::string> TaggedTexts(const std::string& pdf) {
  const std::string tree = ToolOutput("pdfinfo -struct-text " + ShellQuote(pdf));
  std::vector<std::string> texts;
  std::string element;
  std::istringstream lines(tree);
  for (std::string line; std::getline(lines, line);) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    if (line[start] == '/') continue;  // an attribute of the element
    if (line[start] == '"') {
      texts.push_back(element + ": " + line.substr(start + 1, line.size() - start - 2));
    } else {
      element = line.substr(start, line.find_first_of(" :", start) - start);
    }
  }
  return texts;
}

TEST(ArchivalTaggedPrint, TheTreeReadsTheStatementInOrderAndTheFileIsArchival) {
  CommandRunner runner;
  runner.env["LC_ALL"] = "de_DE.UTF-8";
  // The example definition as it ships: tagged.
  PropertyDb db(runner.App());
  db.Options("-1", "0", "Small Lets", "", "", "");
  db.Owner("O1", "first@example.com");
  db.Property("P1", "1 Wide Street", "O1");
  db.Group("REP", 2);
  const std::string longNote =
      "The gutter along the north side was cleared, two brackets were replaced and the "
      "downpipe was refitted to the new drain, which took the roofer most of the afternoon.";
  db.Expense("P1", "2024-03-01", "12.50", "REP", "-1", "Gutter", "Roofer");
  db.Expense("P1", "2024-03-02", "7.25", "REP", "-1", longNote, "Roofer");
  db.Expense("P1", "2024-03-03", "1.00", "REP", "-1", "", "Locksmith");

  Outcome run = runner.Run({"print", "Expenses", "--app-folder", runner.App(), "--from",
                            "2024-01-01", "--to", "2024-12-31", "--tax", "--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto pdfs = runner.Files(runner.Output(), ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  const std::vector<std::string> texts = TaggedTexts(pdfs[0]);

  // The heading, then the header row, the three rows and the total.
  std::vector<std::string> wanted = {"H1: Expense Details 1 Wide Street",
                                     "TH: Date",
                                     "TH: Notes",
                                     "TD: 01.03.2024",
                                     "TD: Gutter",
                                     "TD: 02.03.2024",
                                     "TD: 03.03.2024",
                                     "TD: Locksmith",
                                     "TD: Total",
                                     "TD: 20,75"};
  size_t at = 0;
  for (const std::string& text : wanted) {
    auto found = std::find(texts.begin() + static_cast<long>(at), texts.end(), text);
    ASSERT_NE(found, texts.end()) << text << " in order, in:\n" << ::testing::PrintToString(texts);
    at = static_cast<size_t>(found - texts.begin());
  }
  // The long note's pieces are lines of the second row's Notes cell.
  const std::string tree = ToolOutput("pdfinfo -struct-text " + ShellQuote(pdfs[0]));
  const std::string body = tree.substr(tree.find("TBody"), tree.find("TFoot") - tree.find("TBody"));
  size_t trs = 0;
  for (size_t p = body.find(" TR\n"); p != std::string::npos; p = body.find(" TR\n", p + 1)) ++trs;
  EXPECT_EQ(trs, 3u) << body;
  EXPECT_NE(body.find("\"The gutter along"), std::string::npos) << body;

  const std::string catalog = ToolOutput("qpdf --show-object=1 " + ShellQuote(pdfs[0]));
  EXPECT_NE(catalog.find("/Lang (de-DE)"), std::string::npos) << catalog;
  // Archival and accessible: every clause either checker knows is met.
  for (const char* checker : {"pdfa_check.py", "pdfua_check.py"}) {
    const auto check = RunCommand(
        "python3 " + ShellQuote(std::string(QM_SOURCE_DIR "/tests/unit/pdf/") + checker) + " " +
        ShellQuote(pdfs[0]));
    EXPECT_EQ(check.exitCode, 0) << checker << "\n" << check.output;
  }
}

}  // namespace
}  // namespace qm::test
