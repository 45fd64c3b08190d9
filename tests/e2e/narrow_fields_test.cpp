// quillmoor print with definitions whose fields are too narrow: amounts
// keep every digit and the user is told once; a note field too narrow for
// one letter ends the run with a message instead of running without end.
#include <gtest/gtest.h>

#include <regex>

#include "command_runner.h"

namespace qm::test {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The example definition with the fields whose names match `fields` at
// `place` ("left=N width=N") instead.
std::string Narrowed(const std::string& fields, const std::string& place, size_t expected) {
  std::string definition = ReadFile(QM_SOURCE_DIR "/examples/Expenses.rdn");
  const std::regex field("(field (" + fields + ") +top=[0-9]+ +)left=[0-9]+ +width=[0-9]+");
  std::string narrowed = std::regex_replace(definition, field, "$1" + place);
  EXPECT_EQ(Count(narrowed, place), expected) << "the example still has the fields";
  return narrowed;
}

// "amount" and "Reporttotal" 750 twips wide, where the example has room for
// nine digits before the point.
std::string NarrowMoneyColumns() {
  return Narrowed("amount|Reporttotal", "left=1750 width=750", 2);
}

// A small office: one owner with properties P1 and P2 and one expense group.
void SmallOffice(PropertyDb& db) {
  db.Options("-1", "0", "Small Lets", "", "", "");
  db.Owner("O1", "first@example.com");
  db.Property("P1", "1 Wide Street", "O1");
  db.Property("P2", "2 Wide Street", "O1");
  db.Group("REP", 2);
}

TEST(WideAmounts, EveryDigitIsPrintedAndTheNarrowFieldIsNamedOnce) {
  CommandRunner runner;
  PropertyDb db(runner.App());
  SmallOffice(db);
  db.Expense("P1", "2024-03-01", "1234567.89", "REP");
  db.Expense("P1", "2024-04-01", "1234567890.12", "REP");
  db.Expense("P2", "2024-05-01", "7654321.98", "REP");
  db.Expense("P2", "2024-06-01", "9876543210.55", "REP");
  WriteFile(runner.App() + "/Expenses.rdn", NarrowMoneyColumns());

  Outcome run = runner.Run({"print", "Expenses", "--app-folder", runner.App(), "--from",
                            "2024-01-01", "--to", "2024-12-31", "--tax", "--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto pdfs = runner.Files(runner.Output(), ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string text = PdfText(pdfs[0]);
  for (const char* figure : {"1234567.89", "1234567890.12", "1235802458.01", "7654321.98",
                             "9876543210.55", "9884197532.53"}) {
    EXPECT_NE(text.find(figure), std::string::npos) << figure << " in:\n" << text;
  }
  EXPECT_EQ(text.find("\u2026"), std::string::npos) << "nothing is cut";

  EXPECT_EQ(Count(run.err, "Expenses.rdn: a text in field 'amount' of section 'detail'"), 1u)
      << run.err;
  EXPECT_EQ(Count(run.err, "Expenses.rdn: a text in field 'Reporttotal' of section 'ReportFooter'"),
            1u)
      << run.err;
}

// The example's own data fits the example's fields: nothing to warn about.
TEST(WideAmounts, TheExampleFieldsHoldTheExampleData) {
  CommandRunner runner(true);
  Outcome run = runner.Run({"print", "Expenses", "--app-folder", runner.App(), "--from",
                            "2024-01-01", "--to", "2025-12-31", "--tax", "--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err.find("Expenses.rdn: a text in field"), std::string::npos) << run.err;
}

TEST(NarrowNotes, ANoteFieldTooNarrowForOneLetterEndsTheRunNamingIt) {
  CommandRunner runner;
  PropertyDb db(runner.App());
  SmallOffice(db);
  db.Expense("P1", "2024-03-01", "10.00", "REP", "-1", "Replaced the washer");
  WriteFile(runner.App() + "/Expenses.rdn", Narrowed("Notes", "left=7550 width=30", 1));

  Outcome run = runner.Run({"print", "Expenses", "--app-folder", runner.App(), "--from",
                            "2024-01-01", "--to", "2024-12-31", "--target", "file"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("the field 'Notes' of section 'detail' is too narrow for one character "
                         "of its text (it is 30 twips wide)"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(runner.Files(runner.Output(), ".pdf").empty());
}

}  // namespace
}  // namespace qm::test
