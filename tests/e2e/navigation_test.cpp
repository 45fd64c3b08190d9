// Finding one's way in a long report: every reader takes the page's text in
// the order a person reads it.
#include <gtest/gtest.h>

#include <sstream>

#include "command_runner.h"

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

}  // namespace
}  // namespace qm::test
