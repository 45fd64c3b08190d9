// Finding one's way in a long report: continuation pages that say whose
// statement they continue and which page of it they are, a bookmark per
// property, and every reader taking the page's text in the order a person
// reads it.
#include <gtest/gtest.h>

#include <sstream>

#include "command_runner.h"
#include "support/property_db.h"

namespace qm::test {
namespace {

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Joined(const std::vector<std::string>& words, size_t count) {
  std::string text;
  for (size_t i = 0; i < count && i < words.size(); ++i) text += (i ? " " : "") + words[i];
  return text;
}

// Page `page`'s words as three readers take them from the content: poppler
// in the order drawn, mupdf, and pypdf (Debian's python3-pypdf).
struct ReaderWords {
  const char* reader;
  std::vector<std::string> words;
};
std::vector<ReaderWords> PageWordsByReader(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  const std::string file = ShellQuote(pdf);
  return {
      {"pdftotext -raw",
       Words(ToolOutput("pdftotext -raw -f " + n + " -l " + n + " " + file + " -"))},
      {"mutool",
       Words(ToolOutput("mutool draw -q -F txt -o - " + file + " " + n + " 2>/dev/null"))},
      {"pypdf", Words(ToolOutput("/usr/bin/python3 -c 'import sys, pypdf; print(pypdf.PdfReader("
                                 "sys.argv[1]).pages[int(sys.argv[2]) - 1].extract_text())' " +
                                 file + " " + n + " 2>/dev/null"))},
  };
}

TEST(ReadingOrder, EveryReaderTakesTheFirstPageAsItIsRead) {
  CommandRunner runner(true);
  Outcome run = runner.Run({"print", "Expenses", "--app-folder", runner.App(), "--from",
                            "2025-01-01", "--to", "2025-12-31", "--tax", "--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto pdfs = runner.Files(runner.Output(), ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);

  // The letterhead is added line by line below its insertion point, the
  // last line first: the page must still read from the company's name down.
  const std::string heading =
      "Statement of Expenses Quill & Partners Lettings 14 Harbour Street Kingsbridge TQ7 1AB "
      "Expense Details 3 Fore Street Expenses From 01/01/2025 to 12/31/2025";
  const std::string top = heading +
                          " Date Amount Group Reference Payee Notes 01/07/2025 528.33 SAFETY "
                          "INV-16919 GasSafe Inspections";
  const size_t topWords = Words(top).size();
  const std::vector<ReaderWords> readers = PageWordsByReader(pdfs[0], 1);
  for (const ReaderWords& reader : readers) {
    EXPECT_EQ(Joined(reader.words, topWords), top) << reader.reader;
    EXPECT_EQ(reader.words, readers[0].words) << reader.reader << " and " << readers[0].reader;
  }
  // pdftotext's own layout analysis takes the table's columns as blocks,
  // but the heading, the address and the title in their order.
  EXPECT_EQ(Joined(Words(PdfText(pdfs[0], false)), Words(heading).size()), heading);
}

// One property whose statement takes three pages of the example
// definition (50 rows on its first, 56 on the next), and two short ones.
class LongStatement : public ::testing::Test {
 protected:
  LongStatement() {
    db.Options("-1", "0", "Small Lets", "", "", "");
    db.Owner("O1", "long@example.com");
    db.Owner("O2", "short@example.com");
    db.Property("L1", "1 Long Lane", "O1");
    db.Property("S2", "2 Short Street", "O2");
    db.Property("S3", "3 Short Street", "O2");
    db.Group("REP", 2);
    for (int row = 1; row <= 130; ++row) {
      char date[16];
      std::snprintf(date, sizeof date, "2024-%02d-%02d", 1 + (row - 1) / 12, 1 + (row - 1) % 12);
      db.Expense("L1", date, "1.00", "REP", "-1", "", "Payee", "row" + std::to_string(row));
    }
    for (const char* code : {"S2", "S3"}) db.Expense(code, "2024-06-01", "5.00", "REP");
  }
  Outcome Print(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"print",  "Expenses",   "--app-folder", runner.App(),
                                     "--from", "2024-01-01", "--to",         "2024-12-31"};
    args.insert(args.end(), extra.begin(), extra.end());
    return runner.Run(args);
  }
  CommandRunner runner;
  PropertyDb db{runner.App()};
};

TEST_F(LongStatement, ContinuationPagesNameTheirPropertyAndCountItsPages) {
  Outcome run = Print({"--property", "L1", "--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto pdfs = runner.Files(runner.Output(), ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  const std::vector<std::string> pages = PdfPageTexts(pdfs[0]);
  ASSERT_EQ(pages.size(), 3u);
  const std::string continued =
      "Expense Details 1 Long Lane (continued) Date Amount Group Reference Payee Notes";
  EXPECT_EQ(pages[0].find("(continued)"), std::string::npos) << pages[0];
  EXPECT_NE(pages[0].find("Page 1 of 3"), std::string::npos) << pages[0];
  for (size_t p = 1; p < 3; ++p) {
    SCOPED_TRACE(pages[p]);
    EXPECT_EQ(Joined(Words(pages[p]), Words(continued).size()), continued);
    EXPECT_NE(pages[p].find("Page " + std::to_string(p + 1) + " of 3"), std::string::npos);
  }
  EXPECT_NE(pages[2].find("row130"), std::string::npos);
  // Nothing of the rows is lost at the breaks, nor printed twice.
  const std::string all = pages[0] + pages[1] + pages[2];
  for (int row = 1; row <= 130; ++row) {
    const std::string ref = "row" + std::to_string(row) + " ";
    ASSERT_NE(all.find(ref), std::string::npos) << ref;
    EXPECT_EQ(all.find(ref, all.find(ref) + 1), std::string::npos) << ref;
  }
  EXPECT_NE(ToolOutput("pdfinfo " + ShellQuote(pdfs[0])).find("595.276 x 841.89 pts (A4)"),
            std::string::npos);
}

TEST_F(LongStatement, AFileOfThreePropertiesHasABookmarkAtEachOnesFirstPage) {
  Outcome run = Print({"--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto pdfs = runner.Files(runner.Output(), ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(PdfOutline(pdfs[0]),
            "/UseOutlines\n"
            "Expense Details 1 Long Lane -> 1\n"
            "Expense Details 2 Short Street -> 4\n"
            "Expense Details 3 Short Street -> 5\n");
  const std::vector<std::string> pages = PdfPageTexts(pdfs[0], false);
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_NE(pages[3].find("Page 1 of 1"), std::string::npos) << pages[3];
  EXPECT_NE(pages[4].find("Page 1 of 1"), std::string::npos) << pages[4];
}

// In the e-mail targets each property's PDF counts its own pages, and one
// property needs no bookmark.
TEST_F(LongStatement, EachMailedStatementCountsItsOwnPages) {
  Outcome run = Print({"--target", "outbox"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto pdfs = runner.Files(runner.Output(), ".pdf");
  ASSERT_EQ(pdfs.size(), 3u);
  int longOnes = 0;
  for (const std::string& pdf : pdfs) {
    SCOPED_TRACE(pdf);
    const std::string text = PdfText(pdf, false);
    const bool isLong = text.find("1 Long Lane") != std::string::npos;
    longOnes += isLong;
    EXPECT_NE(text.find(isLong ? "Page 3 of 3" : "Page 1 of 1"), std::string::npos) << text;
    EXPECT_EQ(PdfOutline(pdf), "\n");
  }
  EXPECT_EQ(longOnes, 1);
}

}  // namespace
}  // namespace qm::test
