// quillmoor print on the example folder and on small generated databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "command_runner.h"

namespace qm::test {
namespace {

// Gives npos when the text is absent. With from set, the search covers only what follows an
// earlier match, which is how a footer is tied to the title above it.
size_t Find(const std::string& text, const std::string& what, size_t from = 0) {
  return text.find(what, from);
}

// Asks the sqlite3 command itself, so the expected values don't come from the program under test.
// Both words are quoted for the shell because the SQL holds quotes and blanks. Trailing line ends
// are cut, or the value could not be found inside a line of the report; a query without rows gives
// an empty string.
std::string SqliteValue(const std::string& db, const std::string& sql) {
  std::string command = "sqlite3 " + ShellQuote(db) + " " + ShellQuote(sql);
  std::string text = CaptureOutput(command);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST(PrintExample, TheYearsReportHasEveryPropertyWithItsTotal) {
  CommandRunner runner(true);
  // The two dates are given in different notations, year-month-day and month/day/year; the heading
  // checked below must show both as month/day/year.
  Outcome run = runner.Run({"print", "Expenses", "--app-folder", runner.App(), "--from",
                            "2025-01-01", "--to", "12/31/2025", "--tax", "--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto pdfs = runner.Files(runner.Output(), ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string text = PdfText(pdfs[0]);

  EXPECT_NE(Find(text, "Quill & Partners Lettings"), std::string::npos);
  EXPECT_NE(Find(text, "14 Harbour Street"), std::string::npos);
  EXPECT_NE(Find(text, "Expenses From 01/01/2025 to 12/31/2025"), std::string::npos);

  // Eleven properties have expenses in 2025 (P012 has none), each on its
  // own pages, with the total the data gives.
  const std::string db = runner.App() + "/property.mdb";
  // Holds where the previous property's title was found, so that each title can be required to lie
  // further on.
  size_t at = 0;
  for (int p = 1; p <= 11; ++p) {
    char code[8];
    // Pads to three digits: 1 gives P001 and 11 gives P011, four characters and a NUL in the eight
    // bytes.
    std::snprintf(code, sizeof code, "P%03d", p);
    const std::string address =
        SqliteValue(db, std::string("select address1 from property where code='") + code + "'");
    // The dates in the table count days from 1899-12-30, whose Julian day is 2415018.5. So
    // 2025-01-01 is 2460676.5 - 2415018.5 = 45658 and 2025-12-31 is 46022, both ends included. The
    // join keeps only groups of type 2, and printf fixes two decimals so that the value can be
    // compared with the printed text.
    const std::string total = SqliteValue(
        db,
        std::string("select printf('%.2f', sum(amount)) from expenses e join glcodes g on "
                    "e.\"expense group\" = g.gl_code where g.type = 2 and e.\"property code\"='") +
            code +
            "' and date between julianday('2025-01-01') - 2415018.5 and "
            "julianday('2025-12-31') - 2415018.5");
    SCOPED_TRACE(code);
    // The words before the address make this match the property's title and not another mention of
    // the address.
    const size_t title = Find(text, "Expense Details " + address);
    ASSERT_NE(title, std::string::npos);
    EXPECT_GT(title, at) << "properties come in the database's order";
    // The first "Total" after the title is taken as this property's footer, so the search has to
    // start at the title and not at the beginning of the text.
    const size_t footer = Find(text, "Total", title);
    ASSERT_NE(footer, std::string::npos);
    // Limits the comparison to the footer's own line. If the footer ends the text, next is npos
    // and substr simply takes the rest.
    const size_t next = Find(text, "\n", footer);
    EXPECT_NE(text.substr(footer, next - footer).find(total), std::string::npos)
        << "expected total " << total << " in: " << text.substr(footer, next - footer);
    at = title;
  }
  EXPECT_EQ(Find(text, "12 Embankment Road"), std::string::npos);
  EXPECT_EQ(Find(text, "Rent for the month"), std::string::npos);  // not an expense group

  // A long note wraps over several lines, every word in order.
  std::string words = std::regex_replace(text, std::regex("\\s+"), " ");
  // The sentence can be matched whole because each run of white space, line ends included, was
  // first reduced to one blank.
  EXPECT_NE(words.find("found during the inspection. Scaffold tower hire included."),
            std::string::npos);
  // Eleven properties on pages of their own need at least eleven pages; a long list may take more,
  // so this is a lower bound.
  EXPECT_GE(PdfPages(pdfs[0]), 11);
}

// The example definition over 2024, with the options given.
Outcome PrintYear2024(const CommandRunner& runner, const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"print",  "Expenses",   "--app-folder", runner.App(),
                                   "--from", "2024-01-01", "--to",         "2024-12-31"};
  // The extra options go last, behind the fixed ones. Both database fixtures of this file print
  // through here, so a change to the period must still cover the dates of their expenses.
  args.insert(args.end(), extra.begin(), extra.end());
  return runner.Run(args);
}

// Gives each test a fresh database of three properties, as GoogleTest builds the fixture anew for
// every test. Several tests rely on particular rows: the apostrophe in a code, the owner without
// an address, the untaxed expense and the amounts 10 and 7 that pick out single rows. Change a row
// only after looking for its text and amount below.
class PrintGenerated : public ::testing::Test {
 protected:
  PrintGenerated() {
    db.Options("-1", "0", "Small Lets", "", "", "");
    db.Owner("O1", "first@example.com");
    db.Owner("O2", "second@example.com");
    // The empty address is what makes one message of the outbox test fail to reach its owner.
    db.Owner("O3", "");
    // The apostrophe must survive both the command line and the SQL made from it; the property
    // tests select this code.
    db.Property("O'B1", "1 Quote Street", "O1");
    db.Property("P2", "2 Plain Road", "O2");
    db.Property("P3", "3 Nobody Lane", "O3");
    db.Group("REP", 2);
    // May is inserted before March, so a report in order of insertion would fail the test of date
    // order.
    db.Expense("O'B1", "2024-05-01", "20", "REP", "-1", "Second of May");
    db.Expense("O'B1", "2024-03-01", "10", "REP", "-1", "First of March");
    // P2's only expense is not taxable, so leaving such expenses out empties its list completely.
    db.Expense("P2", "2024-06-01", "5", "REP", "0", "Not taxable");
    // Leaves out the taxable flag and the note; the query test reads the flag back as -1.
    db.Expense("P3", "2024-07-01", "7", "REP");
  }
  Outcome Print(const std::vector<std::string>& extra) { return PrintYear2024(runner, extra); }
  CommandRunner runner;
  // Must stay below runner: members are initialised in order of declaration, and the database is
  // made in the runner's application folder.
  PropertyDb db{runner.App()};
};

TEST_F(PrintGenerated, PropertyWithAnApostropheAndLinesInDateOrder) {
  Outcome run = Print({"--property", "O'B1", "--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto pdfs = runner.Files(runner.Output(), ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string text = PdfText(pdfs[0]);
  EXPECT_NE(text.find("Small Lets"), std::string::npos);
  EXPECT_NE(text.find("Expense Details 1 Quote Street"), std::string::npos);
  // Holds only if March is found: a missing text gives npos, which is less than nothing.
  EXPECT_LT(text.find("First of March"), text.find("Second of May"));
  EXPECT_EQ(text.find("2 Plain Road"), std::string::npos);
  // The total of the two expenses, 20 + 10; P2's 5 and P3's 7 must not be in it.
  EXPECT_NE(text.find("30.00"), std::string::npos);
}

// A note of hundreds of pieces, with line ends, a run of blanks longer than
// a line, and words that need shaping (a combining accent, Hebrew, Greek):
// every numbered word is printed once, in order, and the next row after it.
TEST_F(PrintGenerated, ALongNotePrintsEveryWordOnceInOrder) {
  // Must stay below 100000, since each number is written with exactly five digits and read back as
  // five. The last token, n03000, is also spelled out in the final check.
  constexpr int kWords = 3000;
  std::string note;
  for (int word = 1; word <= kWords; ++word) {
    char token[16];
    std::snprintf(token, sizeof token, "n%05d", word);
    note += token;
    // The order of the cases decides when several fit. Word 1000 divides by both 250 and 40 and
    // gets the 300 blanks, while word 200 divides only by 40 and gets the accented, Hebrew and
    // Greek words. Each branch adds white space, so two numbered words never touch.
    if (word % 97 == 0)
      note += "\n";
    else if (word % 250 == 0)
      note += std::string(300, ' ');
    else if (word % 40 == 0)
      note += " cafe\u0301 \u05e9\u05dc\u05d5\u05dd \u03b1\u03b2\u03b3 ";
    else
      note += " ";
  }
  // April puts the note between the March and May rows, which is why "Second of May" has to come
  // after its last word.
  db.Expense("O'B1", "2024-04-01", "15", "REP", "-1", note);
  Outcome run = Print({"--property", "O'B1", "--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto pdfs = runner.Files(runner.Output(), ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string text = PdfText(pdfs[0]);
  std::vector<int> printed;
  // The letter and five digits mark a numbered word wherever the line breaks fall, so the wrapping
  // itself does not matter here.
  const std::regex token("n([0-9]{5})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), token);
       it != std::sregex_iterator(); ++it) {
    printed.push_back(std::stoi((*it)[1]));
  }
  std::vector<int> expected(kWords);
  for (int word = 1; word <= kWords; ++word) expected[word - 1] = word;
  // Comparing the whole lists catches a lost word, a repeated one and a changed order alike.
  EXPECT_EQ(printed, expected);
  EXPECT_GT(text.find("Second of May"), text.find("n03000"));
}

// The list lacks the parentheses and quotes that a selection needs. The message must show the
// expected form, ('A1','B2'), and the run must stop before a PDF is written.
TEST_F(PrintGenerated, BadSelectionFailsWithErrorFiveAndPrintsNothing) {
  Outcome run = Print({"--select", "P2,P3", "--target", "file"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("quillmoor: error 5: Invalid procedure call or argument"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("('A1','B2')"), std::string::npos);
  EXPECT_TRUE(runner.Files(runner.Output(), ".pdf").empty());
}

// A report without a definition is not counted as a failure: the exit code is 0, and only the
// message on standard error tells that nothing was printed.
TEST_F(PrintGenerated, MissingDefinitionSucceedsAndSaysSo) {
  Outcome run = runner.Run({"print", "NoSuchReport", "--app-folder", runner.App()});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.err.find("NoSuchReport.rdn is not in the application folder"), std::string::npos)
      << run.err;
  EXPECT_TRUE(runner.Files(runner.Output(), ".pdf").empty());
}

TEST_F(PrintGenerated, OutboxGetsOneMessagePerProperty) {
  Outcome run = Print({"--tax", "--target", "outbox"});
  // The owner without an address did not get the report.
  EXPECT_EQ(run.exitCode, 1) << run.err;
  auto messages = runner.Files(runner.Output() + "/outbox", ".eml");
  // There are three messages for three properties although the exit code is 1: the one for the
  // owner without an address is in the outbox as well.
  ASSERT_EQ(messages.size(), 3u) << run.err;
  // The messages are joined so that the checks do not depend on which file holds which owner's
  // report.
  std::string all;
  for (const auto& message : messages) all += ReadFile(message);
  EXPECT_NE(all.find("To: first@example.com"), std::string::npos);
  EXPECT_NE(all.find("To: second@example.com"), std::string::npos);
  EXPECT_NE(all.find("Subject: Property Expense Details"), std::string::npos);
  EXPECT_NE(all.find("application/pdf"), std::string::npos);
  // The owner without an address is named in a warning; the run went on.
  EXPECT_NE(run.err.find("\"\""), std::string::npos) << run.err;
}

// An empty pair of parentheses, unlike the list without any, gets as far as the database and fails
// there. The run continues after that failure, so it has to warn that the report may be incomplete
// and still end with 1.
TEST_F(PrintGenerated, AFailureTheRunWentOnFromEndsNonZero) {
  Outcome run = Print({"--select", "()", "--target", "file"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Data Create Set"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("may be incomplete"), std::string::npos) << run.err;
}

// Binary data in the notes, small or too large to read, ends the run with
// an error naming the column.
TEST_F(PrintGenerated, BinaryDataInATextColumnIsAnErrorNamingIt) {
  // The first value is two bytes long, the second 17,000,000; both must lead to the same kind of
  // error.
  for (const char* value : {"x'0102'", "zeroblob(17000000)"}) {
    // Finds the row by its note, which works in the second round only because the end of the first
    // puts the text back.
    db.Exec(std::string("update expenses set description = ") + value +
            " where description = 'First of March'");
    Outcome run = Print({"--property", "O'B1", "--target", "file"});
    EXPECT_EQ(run.exitCode, 1) << value;
    EXPECT_NE(run.err.find("'description'"), std::string::npos) << value << ": " << run.err;
    EXPECT_TRUE(runner.Files(runner.Output(), ".pdf").empty()) << value;
    // The note is binary at this point, so the row is found by its amount; 10 belongs to this
    // expense alone.
    db.Exec("update expenses set description = 'First of March' where amount = 10");
  }
}

// Without --tax the untaxed expense is left out, yet the property keeps its title and gets a total
// of 0.00 instead of vanishing from the report.
TEST_F(PrintGenerated, TaxSwitchDecidesWhatIsListed) {
  ASSERT_EQ(Print({"--property", "P2", "--target", "file"}).exitCode, 0);
  auto pdfs = runner.Files(runner.Output(), ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string text = PdfText(pdfs[0]);
  EXPECT_EQ(text.find("Not taxable"), std::string::npos);
  EXPECT_NE(text.find("Expense Details 2 Plain Road"), std::string::npos);
  EXPECT_NE(text.find("0.00"), std::string::npos);
}

// The codes are asked for in lower case and come back as stored, so the comparison ignores case.
// The doubled apostrophe stands for a single one inside the SQL text.
TEST_F(PrintGenerated, QueryPrintsCsvThroughTheDataLayer) {
  Outcome run = runner.Run({"query",
                            "select code, address1 from property where code = 'o''b1' or "
                            "code = 'p2' order by code",
                            "--app-folder", runner.App()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "code,address1\nO'B1,1 Quote Street\nP2,2 Plain Road\n");

  // Shows how values are written to CSV: the stored day number as a date, the flag as -1 and the
  // amount without added decimals. Here the database is named directly instead of through its
  // folder.
  run = runner.Run({"query", "select date, taxable_yn, amount from expenses where amount = 7",
                    "--database", db.Path()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "date,taxable_yn,amount\n2024-07-01,-1,7\n");

  // A statement that cannot run must give a non-zero exit code and name the failed step on
  // standard error.
  run = runner.Run({"query", "select nonsense from nowhere", "--database", db.Path()});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("Data Create Set"), std::string::npos) << run.err;
}

TEST_F(PrintGenerated, SettingsRoundTrip) {
  ASSERT_EQ(
      runner.Run({"settings", "set", "Configure", "ReportLogo", "/x/logo.bmp", "--user"}).exitCode,
      0);
  Outcome got = runner.Run({"settings", "get", "Configure", "ReportLogo", "--user"});
  EXPECT_EQ(got.out, "/x/logo.bmp\n");
  ASSERT_EQ(
      runner.Run({"settings", "set", "Settings", "apppath", runner.App(), "--machine"}).exitCode,
      0);
  // Reads without an option what was written with --machine, so the value must be found without
  // naming the store.
  got = runner.Run({"settings", "get", "Settings", "apppath"});
  EXPECT_EQ(got.out, runner.App() + "\n");
}

// Without --machine or --user, set and get use the store the component
// reads, found by its own probe, and say which on standard error.
TEST(Settings, WithoutAnOptionUseTheStoreTheComponentReads) {
  // Each case needs its own runner and folder, or a value set in the first would be found by the
  // second before it was set.
  struct Case {
    const char* what;
    bool machineWritable;
  } cases[] = {{"an administrator", true}, {"a user who may not write the machine file", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CommandRunner runner;
    TempFolder stores;
    // No folder can be created under /proc/self, whatever user runs the test, so this path fails
    // even for root, where removing permissions would not.
    const std::string machine =
        c.machineWritable ? stores.Path("etc/registry.reg") : "/proc/self/nonexistent/registry.reg";
    const std::string user = stores.Path("user/settings.ini");
    runner.env["QUILLMOOR_MACHINE_SETTINGS"] = machine;
    runner.env["QUILLMOOR_USER_SETTINGS"] = user;
    const std::string used = c.machineWritable ? machine : user;

    // Nothing is set yet: the value's absence gives exit code 1 and empty standard output, with
    // the reason on standard error.
    Outcome run = runner.Run({"settings", "get", "Settings", "apppath"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Settings\\apppath is not set in"), std::string::npos) << run.err;

    run = runner.Run({"settings", "set", "Settings", "apppath", "/srv/office"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(used + " (the component reads it"), std::string::npos) << run.err;
    // Reads the file directly, so the check does not depend on the get verb being right.
    EXPECT_NE(ReadFile(used).find("/srv/office"), std::string::npos);
    if (c.machineWritable) {
      EXPECT_EQ(ReadFile(user), "") << "the per-user file is not written";
    }

    // Standard output carries the value alone, so that a script can capture it; the store's name
    // goes to standard error.
    run = runner.Run({"settings", "get", "Settings", "apppath"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "/srv/office\n");
    EXPECT_NE(run.err.find(used), std::string::npos) << run.err;
  }
  CommandRunner runner;
  // The two options contradict each other, which is a mistake in the command line and ends with 2,
  // not with the 1 of a value that is not set.
  const Outcome both =
      runner.Run({"settings", "get", "Settings", "apppath", "--machine", "--user"});
  EXPECT_EQ(both.exitCode, 2) << both.err;
}

// The component reads at most 1024 bytes of a machine-wide value: the verb
// neither writes a longer one nor calls one it finds "not set".
TEST(Settings, AMachineValueTooLongForTheComponentIsSaidSo) {
  CommandRunner runner;
  TempFolder stores;
  const std::string machine = stores.Path("registry.reg");
  runner.env["QUILLMOOR_MACHINE_SETTINGS"] = machine;
  const std::string fits(1023, 'f');  // with its NUL, 1024 bytes
  // One character more than fits: 1024 and the NUL make the 1025 bytes that both messages name.
  const std::string tooLong(1024, 'x');

  Outcome run = runner.Run({"settings", "set", "Settings", "apppath", tooLong, "--machine"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("would be 1025 bytes long"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(machine).find(tooLong), std::string::npos) << "nothing was written";

  // The longest permitted value must go in and come back whole, which pins the limit from the
  // other side.
  ASSERT_EQ(runner.Run({"settings", "set", "Settings", "apppath", fits, "--machine"}).exitCode, 0);
  run = runner.Run({"settings", "get", "Settings", "apppath", "--machine"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, fits + "\n");

  // Written by hand, past the limit.
  WriteFile(machine,
            "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Settings]\n"
            "\"apppath\"=\"" +
                tooLong + "\"\n");
  // The value is there but cannot be used, so the answer must differ from "not set" and give its
  // length, with nothing on standard output.
  run = runner.Run({"settings", "get", "Settings", "apppath", "--machine"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Settings\\apppath is 1025 bytes long in the machine-wide settings"),
            std::string::npos)
      << run.err;
}

// A machine file exported by the Registry Editor (UTF-16LE, version 5.00
// header) is read; a damaged one is named once and the user's file is used.
TEST_F(PrintGenerated, MachineFilesAsWindowsSavesThemAndDamagedOnes) {
  TempFolder stores;
  const std::string machine = stores.Path("registry.reg");
  runner.env["QUILLMOOR_MACHINE_SETTINGS"] = machine;
  const std::string exported =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Settings]\r\n"
      "\"apppath\"=\"" +
      runner.App() + "\"\r\n";
  // The bytes FF FE are the mark of UTF-16 in little-endian order.
  std::string utf16 = "\xFF\xFE";
  // A zero byte after each character turns ASCII into UTF-16LE: 'A' becomes 41 00. This holds for
  // ASCII only, so the application folder's path must not contain other characters.
  for (char c : exported) utf16 += std::string{c, '\0'};
  WriteFile(machine, utf16);
  Outcome run = Print({"--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(runner.Files(runner.Output(), ".pdf").size(), 1u);
  // The probe used the file as the machine-wide store: its value went in, in
  // UTF-16, after the lines that were there.
  const std::string after = ReadFile(machine);
  // The original bytes must still stand unchanged at the start of the file; the search below
  // begins after them, so it can match only what was added.
  EXPECT_EQ(after.substr(0, utf16.size()), utf16);
  std::string probeValue;
  for (char c : std::string("\"Test\"=\"")) probeValue += std::string{c, '\0'};
  EXPECT_NE(after.find(probeValue, utf16.size()), std::string::npos);

  const std::string damaged =
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Settings]\n"
      "\"apppath\"=\"/srv/cut sh";
  WriteFile(machine, damaged);
  // The user's file names the same setting in INI form, with the section given as a path below
  // SOFTWARE, so the run can succeed without the machine file.
  WriteFile(stores.Path("user.ini"), "[Dorvanel\\Settings]\napppath=" + runner.App() + "\n");
  runner.env["QUILLMOOR_USER_SETTINGS"] = stores.Path("user.ini");
  run = Print({"--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string warning = "quillmoor: warning: the machine-wide settings file " + machine +
                              " is damaged at line 3: expected a closing quote";
  ASSERT_NE(run.err.find(warning), std::string::npos) << run.err;
  // Searches again from one character past the first match, so a second warning anywhere later
  // would be found.
  EXPECT_EQ(run.err.find(warning, run.err.find(warning) + 1), std::string::npos) << "said once";
  EXPECT_EQ(ReadFile(machine), damaged) << "never rewritten";
}

TEST_F(PrintGenerated, ADataFolderTooLongForTheSystemNamesItsSetting) {
  // A single folder name of 300 characters is over the 255 bytes that Linux file systems commonly
  // allow, so the name is too long and not merely the whole path.
  const std::string tooLong = runner.App() + "/" + std::string(300, 'd');
  ASSERT_EQ(runner.Run({"settings", "set", "Settings", "apppath", tooLong}).exitCode, 0);
  // The command still passes --app-folder, but the database path follows the setting, and the
  // message must lead the user to it.
  const Outcome run = Print({"--target", "file"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("The database path is too long: the name"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("It comes from the setting \"apppath\" of section \"Settings\"."),
            std::string::npos)
      << run.err;
}

// Input names are matched with their case: bOwner is known, bowner is not. The answers come one to
// a line, with a tab, in the order asked.
TEST(Inputs, AnswersTheSixInputs) {
  CommandRunner runner;
  Outcome run = runner.Run({"inputs", "bOwner", "bowner", "DateFrom"});
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "bOwner\tTrue\nbowner\tFalse\nDateFrom\tFalse\n");
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

TEST(PrintFailures, DataFailuresAreShownAndTheRunEndsNonZero) {
  CommandRunner runner;  // no property.mdb in the data folder
  // One run must show the whole chain: the failed opening of the database is reported, the run
  // goes on from it, and error 91 finally ends it.
  Outcome run = runner.Run({"print", "Expenses", "--app-folder", runner.App(), "--select", "('P1')",
                            "--target", "file"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Start ADO"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("General Errors..."), std::string::npos);
  EXPECT_NE(run.err.find("No networking enabled, using " + runner.App() + "/property.mdb"),
            std::string::npos);
  // Without a database the letterhead cannot read its switches: the run ends.
  EXPECT_NE(run.err.find("quillmoor: error 91"), std::string::npos) << run.err;
  // The failures are in the month's log in the data folder too.
  EXPECT_EQ(runner.Files(runner.App(), ".log").size(), 1u);
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

// Every property of a database too large for one statement: the command
// prints it in parts, and each property's report comes out once, in order.
class PrintEveryProperty : public ::testing::Test {
 protected:
  // Must equal the 5000 written in the SQL below, and be large enough to need two parts.
  static constexpr int kProperties = 5000;

  PrintEveryProperty() {
    db.Options("-1", "0", "Many Lets", "", "", "");
    db.Group("REP", 2);
    // The statements build on one another, so their order matters. The recursive query counts from
    // 1 to 5000 and makes the owners; each owner gives a property, and each property an expense of
    // 10 on 1 March 2024. Owner O00017 gives P00017 at "17 Long Road", because %d drops the
    // leading zeros. These addresses are the numbers the tests read back.
    db.Exec(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
        "insert into owner select printf('O%05d', i), 'Owner', printf('p%05d@example.com', i) "
        "from n;"
        "insert into property (code, address1, ownercode) select printf('P%05d', substr(code, 2)), "
        "printf('%d Long Road', substr(code, 2)), code from owner;"
        "insert into expenses (\"property code\", date, amount, \"expense group\", taxable_yn) "
        "select code, julianday('2024-03-01') - 2415018.5, 10, 'REP', -1 from property;");
  }

  Outcome Print(const std::vector<std::string>& extra) { return PrintYear2024(runner, extra); }

  CommandRunner runner;
  PropertyDb db{runner.App()};
};

// Collects the first group of each match, in the order of the text. The pattern must have such a
// group and it must match digits, since stoi throws on anything else. The iterator keeps a pointer
// to the pattern, so the pattern has to outlive the loop; a temporary in the call does.
std::vector<int> NumbersAfter(const std::string& text, const std::regex& pattern) {
  std::vector<int> numbers;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    numbers.push_back(std::stoi((*it)[1]));
  return numbers;
}

// The expected answer for every property once and in order; for 3 it gives 1, 2, 3.
std::vector<int> OneToN(int n) {
  std::vector<int> numbers(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) numbers[static_cast<size_t>(i)] = i + 1;
  return numbers;
}

TEST_F(PrintEveryProperty, ToFilesInNumberedParts) {
  Outcome run = Print({"--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("printing part 1 of 2"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("printing part 2 of 2"), std::string::npos) << run.err;
  const auto pdfs = runner.Files(runner.Output(), ".pdf");
  ASSERT_EQ(pdfs.size(), 2u);
  std::string text;
  for (const auto& pdf : pdfs) text += PdfText(pdf);
  // The texts were joined in the order of the files, so equality also requires that part 1 is
  // listed before part 2 and that no property is lost or repeated where the parts meet.
  EXPECT_EQ(NumbersAfter(text, std::regex("Expense Details (\\d+) Long Road")),
            OneToN(kProperties));
}

TEST_F(PrintEveryProperty, ToTheOutboxOneMessageEach) {
  Outcome run = Print({"--target", "outbox"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto messages = runner.Files(runner.Output() + "/outbox", ".eml");
  ASSERT_EQ(messages.size(), static_cast<size_t>(kProperties));
  // Each message's attachment is named after its property's title line.
  std::vector<int> properties;
  const std::regex attachment("filename=\"Expense Details (\\d+) Long Road\\.pdf\"");
  for (const auto& message : messages) {
    const std::string text = ReadFile(message);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, attachment)) << message;
    properties.push_back(std::stoi(match[1]));
  }
  // Sorted because the order of the message files need not be that of the properties; a missing or
  // doubled one still shows.
  std::sort(properties.begin(), properties.end());
  EXPECT_EQ(properties, OneToN(kProperties));
}

// A --select list is the user's: too long, it fails as the host's would, and
// the command says how to print it.
TEST_F(PrintEveryProperty, AnExplicitSelectTooLongFailsAndSaysHowToPrintIt) {
  // Builds ('P00001','P00002',...): 100000 + 1 is 100001, and dropping its first digit keeps the
  // leading zeros. With 4000 codes the list is 36001 characters long. All the codes exist in the
  // database, so only the length can make it fail.
  std::string list = "(";
  for (int i = 1; i <= 4000; ++i)
    list += std::string(i > 1 ? "," : "") + "'P" + std::to_string(100000 + i).substr(1) + "'";
  list += ")";
  Outcome run = Print({"--select", list, "--target", "file"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("6 - Overflow"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("print it in parts"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qm::test
