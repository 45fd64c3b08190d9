// Runs side by side into one output folder and one data folder, as an office
// starts them: every report is there once, every message carries its own
// run's report, and the error log holds every entry whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "command_runner.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

struct SideBySide {
  const char* target;
  int runs;    // started together
  int rounds;  // one after another, into the same folders
};

// Each run reports on one day of January 2024; every expense of that day
// says which day it is, so a report shows whose it is.
std::string Day(int index) {
  char date[32];
  std::snprintf(date, sizeof date, "2024-01-%02d", index + 1);
  return date;
}

// The days a report's text names.
std::set<std::string> DaysIn(const std::string& text) {
  std::set<std::string> days;
  static const std::regex kDay("expense of (2024-01-\\d\\d)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kDay); it != std::sregex_iterator();
       ++it)
    days.insert((*it)[1]);
  return days;
}

const std::map<std::string, std::string> kAddressOf = {{"one@example.com", "1 First Street"},
                                                       {"two@example.com", "2 Second Street"}};

class RunsSideBySide : public ::testing::TestWithParam<SideBySide> {
 protected:
  RunsSideBySide() {
    db.Options("-1", "0", "Side Lets", "", "", "");
    db.Owner("O1", "one@example.com");
    db.Owner("O2", "two@example.com");
    db.Property("P1", "1 First Street", "O1");
    db.Property("P2", "2 Second Street", "O2");
    db.Group("REP", 2);
    db.Exec(
        "with recursive n(i) as (select 0 union all select i + 1 from n where i < 30) "
        "insert into expenses select p.code, julianday('2024-01-01') - 2415018.5 + i, 10 + i, "
        "'REP', 'R' || i, 'Payee', 'expense of ' || date('2024-01-01', '+' || i || ' days'), -1 "
        "from n, property p");
  }

  std::vector<std::string> PrintDay(int index) const {
    return {"print",    "Expenses", "--app-folder", runner.App(), "--from",
            Day(index), "--to",     Day(index),     "--target",   GetParam().target};
  }
  // A run whose selection fails: it writes one entry to the error log.
  std::vector<std::string> FailingRun() const {
    return {"print",    "Expenses", "--app-folder", runner.App(),
            "--select", "()",       "--target",     "file"};
  }
  std::vector<std::string> LogFiles() const { return runner.Files(runner.App(), ".log"); }

  CommandRunner runner;
  PropertyDb db{runner.App()};
};

TEST_P(RunsSideBySide, EveryReportOnceWithItsOwnRunsPeriodAndEveryLogEntryWhole) {
  const SideBySide& side = GetParam();
  // The entry one failing run writes on its own, but for its time stamp.
  ASSERT_EQ(runner.Run(FailingRun()).exitCode, 1);
  ASSERT_EQ(LogFiles().size(), 1u);
  const std::string alone = ReadFile(LogFiles()[0]);
  ASSERT_GT(alone.size(), 18u);
  const std::string entryText = alone.substr(17);  // after "DD/MM/YY hh:nn:ss"
  fs::remove(LogFiles()[0]);

  for (int round = 0; round < side.rounds; ++round) {
    std::vector<Started> started;
    for (int i = 0; i < side.runs; ++i) {
      const std::string tag = std::to_string(round) + "-" + std::to_string(i);
      started.push_back(runner.Start(PrintDay(round * side.runs + i), "report-" + tag));
      started.push_back(runner.Start(FailingRun(), "failing-" + tag));
    }
    for (size_t i = 0; i < started.size(); ++i) {
      const Outcome outcome = runner.Wait(started[i]);
      EXPECT_EQ(outcome.exitCode, i % 2 == 0 ? 0 : 1) << outcome.err;
    }
  }
  const int reports = side.runs * side.rounds;

  // Nothing is left half-written or hidden in the output folder.
  for (const auto& entry : fs::directory_iterator(runner.Output()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();

  const std::string target = side.target;
  std::set<std::string> seen;
  if (target == "file") {
    const auto pdfs = runner.Files(runner.Output(), ".pdf");
    EXPECT_EQ(pdfs.size(), size_t(reports));
    for (const auto& pdf : pdfs) {
      const std::set<std::string> days = DaysIn(PdfText(pdf, false));
      ASSERT_EQ(days.size(), 1u) << pdf;
      EXPECT_TRUE(seen.insert(*days.begin()).second) << "two reports of " << *days.begin();
    }
    EXPECT_EQ(seen.size(), size_t(reports));
  } else {
    // Each owner's message carries that owner's property on its own run's
    // day, and each of those once.
    TempFolder attachments;
    std::istringstream listing(ToolOutput(
        "python3 " + ShellQuote(std::string(QM_SOURCE_DIR) + "/tests/e2e/outbox_attachments.py") +
        " " + ShellQuote(runner.Output() + "/outbox") + " " + ShellQuote(attachments.Path())));
    std::string line;
    int messages = 0;
    while (std::getline(listing, line)) {
      ++messages;
      const std::string name = line.substr(0, line.find('\t'));
      const std::string to = line.substr(line.find('\t') + 1);
      SCOPED_TRACE(name + " to " + to);
      ASSERT_TRUE(kAddressOf.count(to));
      const std::string text = PdfText(attachments.Path(name + ".pdf"), false);
      EXPECT_NE(text.find(kAddressOf.at(to)), std::string::npos);
      const std::set<std::string> days = DaysIn(text);
      ASSERT_EQ(days.size(), 1u);
      EXPECT_TRUE(seen.insert(to + " " + *days.begin()).second) << "sent twice";
    }
    EXPECT_EQ(messages, 2 * reports);
    EXPECT_EQ(seen.size(), size_t(2 * reports));
    EXPECT_EQ(runner.Files(runner.Output(), ".pdf").size(), size_t(2 * reports));
  }

  // One whole entry per failing run, none broken into by another.
  ASSERT_EQ(LogFiles().size(), 1u);
  const std::string log = ReadFile(LogFiles()[0]);
  static const std::regex kStamp("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d");
  size_t at = 0;
  int entries = 0;
  while (at < log.size()) {
    ASSERT_TRUE(std::regex_match(log.substr(at, 17), kStamp)) << "entry " << entries << ": " << log;
    ASSERT_EQ(log.compare(at + 17, entryText.size(), entryText), 0) << "entry " << entries;
    at += 17 + entryText.size();
    ++entries;
  }
  EXPECT_EQ(entries, reports);
}

std::string CaseName(const ::testing::TestParamInfo<SideBySide>& info) {
  return std::string(info.param.target) + "_" + std::to_string(info.param.runs) + "_runs";
}

INSTANTIATE_TEST_SUITE_P(OneFolder, RunsSideBySide,
                         ::testing::Values(SideBySide{"file", 2, 10}, SideBySide{"file", 10, 3},
                                           SideBySide{"outbox", 2, 8}, SideBySide{"outbox", 10, 3}),
                         CaseName);

}  // namespace
}  // namespace qm::test
