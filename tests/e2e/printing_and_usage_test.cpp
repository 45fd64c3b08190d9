// quillmoor --help and --version, and printing through CUPS's commands:
// fakes of lp and lpstat on the PATH that record what they were given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "command_runner.h"

namespace qm::test {
namespace {

// The same help text serves two purposes: asked for, it goes to standard output with exit code 0;
// without a verb, it goes to standard error with 2.
TEST(CommandUsage, HelpAndVersionAnswerOnStandardOutputAndNoVerbIsAMistake) {
  CommandRunner runner;
  const Outcome help = runner.Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Searching backwards from position 0 can match only there, so this requires the text to begin
  // with the usage line.
  EXPECT_EQ(help.out.rfind("usage: quillmoor VERB [options]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("\n    --printer NAME "), std::string::npos) << help.out;
  EXPECT_EQ(runner.Run({"print", "--help"}).out, help.out);

  const Outcome version = runner.Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "quillmoor 1.0.0.19\n");

  const Outcome none = runner.Run({});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.err, help.out);
}

// lp records its words and answers with a request on its -d queue or
// "deskjet"; lpstat -p says a queue is stopped when "stopped-QUEUE" exists.
constexpr char kLp[] =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "for a; do printf '[%s]\\n' \"$a\"; done > \"$here/lp-words\"\n"
    "queue=deskjet\n"
    "while [ $# -gt 1 ]; do [ \"$1\" = -d ] && queue=$2; shift; done\n"
    "echo \"request id is $queue-7 (1 file(s))\"\n";
// Answers by its first word. The reply for a stopped queue has two lines, the reason indented by a
// tab, and a fixed date, so a test can expect the exact text.
constexpr char kLpstat[] =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "case $1 in\n"
    "  -d) echo 'system default destination: deskjet' ;;\n"
    "  -p) if [ -e \"$here/stopped-$2\" ]; then\n"
    "        printf 'printer %s disabled since Wed 23 Dec 2026 12:00:00 -\\n\\tPaused\\n' \"$2\"\n"
    "      else echo \"printer $2 is idle.  enabled since Wed 23 Dec 2026 12:00:00\"; fi ;;\n"
    "esac\n";

// Puts the fake commands in a folder of their own and lets the runner find them first. Both
// scripts look for their files beside themselves, so a test reads lp-words and creates the stopped
// marker in that same folder.
class Printing : public ::testing::Test {
 protected:
  Printing() {
    WriteFile(bin.Path("lp"), kLp, true);
    WriteFile(bin.Path("lpstat"), kLpstat, true);
    const char* path = std::getenv("PATH");
    // The fakes go in front to hide any real lp and lpstat. The rest of the path stays because the
    // scripts call dirname.
    runner.env["PATH"] = bin.Path() + ":" + (path ? path : "/usr/bin:/bin");
  }
  Outcome Print(std::vector<std::string> extra) {
    std::vector<std::string> args = {"print",      "Expenses",   "--app-folder", runner.App(),
                                     "--from",     "2025-01-01", "--to",         "2025-03-31",
                                     "--property", "P001",       "--target",     "printer"};
    // Options of the test follow the fixed ones, so a second --target replaces the printer.
    args.insert(args.end(), extra.begin(), extra.end());
    return runner.Run(args);
  }

  CommandRunner runner{true};
  TempFolder bin;
};

TEST_F(Printing, TheJobIsTitledByReportAndPeriodOnTheQueueAndCopiesAsked) {
  struct Case {
    std::vector<std::string> options;
    std::string words;  // lp's words before the file
    std::string said;
  };
  const std::string title = "[-t]\n[Expenses 2025-01-01 to 2025-03-31]\n";
  // Without --printer no -d may be passed: the name deskjet then comes from the fake's own
  // default. With options, the queue and the copies follow the title in this order.
  const Case cases[] = {
      {{}, title, "quillmoor: the report went to the printer deskjet as request deskjet-7 ("},
      {{"--printer", "office", "--copies", "2"},
       title + "[-d]\n[office]\n[-n]\n[2]\n",
       "quillmoor: the report went to the printer office as request office-7 ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    const Outcome run = Print(c.options);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string words = ReadFile(bin.Path("lp-words"));
    EXPECT_EQ(words.rfind(c.words, 0), 0u) << words;
    // What follows the expected words is "[", the file and "]" with a line end. Skipping one
    // character and taking three fewer leaves the file: of the nine characters in "[/a.pdf]" and
    // its line end, six remain.
    const std::string file = words.substr(c.words.size() + 1, words.size() - c.words.size() - 3);
    EXPECT_EQ(std::filesystem::path(file).extension(), ".pdf") << words;
    EXPECT_NE(run.err.find(c.said + file + ")"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("request id"), std::string::npos) << "lp's answer is not repeated";
  }
}

TEST_F(Printing, AStoppedQueueIsToldOfInsteadOfAPrintedReport) {
  // Only the marker's existence counts, so it is empty.
  WriteFile(bin.Path("stopped-office"), "");
  const Outcome run = Print({"--printer", "office"});
  // The queue has accepted the job, so the run is a success; the message has to tell that nothing
  // comes out yet. The two lines of lpstat's answer appear in it joined into one.
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("quillmoor: the printer queue office is stopped (printer office disabled "
                         "since Wed 23 Dec 2026 12:00:00 - Paused): request office-7 waits in it "
                         "and prints only when the queue is started again (cupsenable office)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("went to the printer"), std::string::npos) << run.err;
}

TEST_F(Printing, CopiesAndPrinterThatCannotBeRightAreRefusedBeforeAnythingRuns) {
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--copies", "0"},
                                             {"--copies", "two"},
                                             {"--copies", "10000"},
                                             {"--printer", "-o"},
                                             {"--copies", "2", "--target", "file"},
                                             {"--printer", "office", "--target", "outbox"}}) {
    // Each set starts with the option at fault and its value; the message must name that option.
    SCOPED_TRACE(options[0] + " " + options[1]);
    const Outcome run = Print(options);
    EXPECT_EQ(run.exitCode, 2);
    // The last --target counts: the printer's is overridden here.
    const std::string says =
        options.size() > 2 ? " is for --target printer or preview, not " : " takes ";
    EXPECT_NE(run.err.find("quillmoor: " + options[0] + says), std::string::npos) << run.err;
    // The fake lp writes this file whenever it runs, and no round of the loop may start it, so its
    // absence proves that the refusal came first.
    EXPECT_FALSE(std::filesystem::exists(bin.Path("lp-words")));
  }
}

}  // namespace
}  // namespace qm::test
