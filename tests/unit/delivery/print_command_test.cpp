// Printing through the configured command, run without a shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/error.h"
#include "core/text.h"
#include "reportengine/delivery/delivery.h"
#include "support/smtp_server.h"

namespace qm::reportengine {
namespace {

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// Records its arguments, one per line in brackets, and copies the last one
// (the document) next to itself.
constexpr char kRecordingPrinter[] =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "for a; do printf '[%s]\\n' \"$a\"; done > \"$here/arguments\"\n"
    "for last; do :; done\n"
    "cp -- \"$last\" \"$here/printed.pdf\"\n";

class DeliveryPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(folder.Path("lp-test"), kRecordingPrinter, /*executable=*/true);
    config.printCommand = folder.Path("lp-test");
  }

  std::string WriteDocument(const std::string& name) {
    document.pdfPath = folder.Path(name);
    WriteFile(document.pdfPath, test::FakePdfBytes());
    return document.pdfPath;
  }

  // The RunTimeError's description, or "" when printing succeeded.
  std::string PrintFailure() {
    try {
      PrintDocument(config, document);
      return "";
    } catch (const RunTimeError& error) {
      return ToUtf8(error.Description());
    }
  }

  TempFolder folder;
  DeliveryConfig config;
  Document document;
};

// The command's own words are split on blanks; the path is one argument
// whatever it holds, and nothing in it is run.
TEST_F(DeliveryPrint, TheDocumentIsTheLastArgumentWhateverItsPathHolds) {
  const std::string names[] = {
      "Expenses-0001.pdf",
      "my report's \"final\" copy.pdf",
      "$(touch injected) `touch injected`; touch injected.pdf",
      "tab\there * and?.pdf",
  };
  config.printCommand = "  " + config.printCommand + " -d  office\t-o sides=one-sided ";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = WriteDocument(name);
    EXPECT_EQ(PrintFailure(), "");
    EXPECT_EQ(ReadFile(folder.Path("arguments")),
              "[-d]\n[office]\n[-o]\n[sides=one-sided]\n[" + path + "]\n");
    EXPECT_EQ(ReadFile(folder.Path("printed.pdf")), test::FakePdfBytes());
  }
  EXPECT_FALSE(std::filesystem::exists(folder.Path("injected")));
  EXPECT_FALSE(std::filesystem::exists("injected"));
}

// A relative path that starts with "-" would be read as an option.
TEST_F(DeliveryPrint, ARelativePathStartingWithADashIsNotAnOption) {
  WriteDocument("-dprinter.pdf");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  document.pdfPath = "-dprinter.pdf";
  const std::string failure = PrintFailure();
  std::filesystem::current_path(previous);
  EXPECT_EQ(failure, "");
  EXPECT_EQ(ReadFile(folder.Path("arguments")), "[./-dprinter.pdf]\n");
}

TEST_F(DeliveryPrint, TheCommandComesFromTheEnvironment) {
  const std::string path = WriteDocument("report.pdf");
  test::ScopedEnv command("QUILLMOOR_PRINT_COMMAND", config.printCommand + " -d office");
  PrintDocument(DeliveryConfig::FromEnvironment(), document);
  EXPECT_EQ(ReadFile(folder.Path("arguments")), "[-d]\n[office]\n[" + path + "]\n");
}

TEST_F(DeliveryPrint, AFailingCommandIsAnErrorWithItsMessage) {
  WriteDocument("report.pdf");
  struct Case {
    std::string script;  // empty: the command does not exist
    std::string failure;
  };
  const Case cases[] = {
      {"echo 'lp: Error - scheduler not responding' >&2; exit 1",
       "failed: lp: Error - scheduler not responding"},
      {"echo first >&2; echo second >&2; exit 2", "failed: first\nsecond"},
      {"exit 3", "failed: it ended with exit status 3"},
      {"kill -9 $$", "failed: it was ended by signal 9"},
      {"", "could not be started: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string script = folder.Path("failing-lp");
    std::filesystem::remove(script);
    if (!c.script.empty()) WriteFile(script, "#!/bin/sh\n" + c.script + "\n", true);
    config.printCommand = script;
    EXPECT_EQ(PrintFailure(), "the print command '" + script + "' " + c.failure);
  }
  config.printCommand = " \t ";
  EXPECT_EQ(PrintFailure(), "no print command is configured (QUILLMOOR_PRINT_COMMAND)");
}

// A command that succeeds but warns: the warning reaches the user.
TEST_F(DeliveryPrint, AWarningOfACommandThatSucceedsIsPassedOn) {
  WriteDocument("report.pdf");
  WriteFile(folder.Path("warning-lp"), "#!/bin/sh\necho 'lp: low toner' >&2\n", true);
  config.printCommand = folder.Path("warning-lp");
  EXPECT_EQ(PrintDocument(config, document).warning, "lp: low toner");
}

// CUPS's commands as this machine has none: `lp` records its words and
// answers with a request on the queue it was given (-d) or "deskjet";
// `lpstat` answers -d with "deskjet" and -p with the queue stopped when a
// file "stopped-QUEUE" lies beside it.
constexpr char kFakeLp[] =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "for a; do printf '[%s]\\n' \"$a\"; done > \"$here/arguments\"\n"
    "queue=deskjet\n"
    "while [ $# -gt 1 ]; do [ \"$1\" = -d ] && queue=$2; shift; done\n"
    "[ -e \"$here/quiet\" ] || echo \"request id is $queue-12 (1 file(s))\"\n";
constexpr char kFakeLpstat[] =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "echo \"$*\" >> \"$here/lpstat-calls\"\n"
    "echo \"$LC_ALL\" > \"$here/lpstat-locale\"\n"
    "case $1 in\n"
    "  -d) echo 'system default destination: deskjet' ;;\n"
    "  -p) if [ -e \"$here/stopped-$2\" ]; then\n"
    "        printf 'printer %s disabled since Wed 23 Dec 2026 12:00:00 -\\n\\tPaused\\n' \"$2\"\n"
    "      else\n"
    "        echo \"printer $2 is idle.  enabled since Wed 23 Dec 2026 12:00:00\"\n"
    "      fi ;;\n"
    "esac\n";

class DeliveryLp : public DeliveryPrint {
 protected:
  void SetUp() override {
    WriteFile(folder.Path("lp"), kFakeLp, true);
    WriteFile(folder.Path("lpstat"), kFakeLpstat, true);
    config.printCommand = folder.Path("lp");
    document.title = "Expenses-0001";
  }
  static std::string SearchedFirst(const std::string& folder) {
    const char* path = std::getenv("PATH");
    return folder + ":" + (path ? path : "/usr/bin:/bin");
  }
  // lpstat is found on the PATH, as lp would be.
  test::ScopedEnv searchPath{"PATH", SearchedFirst(folder.Path())};
  std::string printed;  // what PrintDocument says became of the job
};

TEST_F(DeliveryLp, LpGetsTheTitlePrinterAndCopiesAndTheStoppedQueueIsToldOf) {
  struct Case {
    const char* name;
    std::string printer;
    int copies;
    std::string title;
    bool quietLp;         // an lp that names no request
    const char* stopped;  // the queue that is stopped, "" for none
    std::string words;    // lp's words before the file
    std::string said;     // what the print reports, in part
  };
  const Case cases[] = {
      {"the default queue", "", 0, "Expenses 2024-01-01 to 2024-12-31", false, "",
       "[-t]\n[Expenses 2024-01-01 to 2024-12-31]\n",
       "the report went to the printer deskjet as request deskjet-12 ("},
      {"a queue and copies", "office", 3, "", false, "",
       "[-t]\n[Expenses-0001]\n[-d]\n[office]\n[-n]\n[3]\n",
       "the report went to the printer office as request office-12 ("},
      {"a stopped queue", "office", 0, "T", false, "office", "[-t]\n[T]\n[-d]\n[office]\n",
       "the printer queue office is stopped (printer office disabled since Wed 23 Dec 2026 "
       "12:00:00 - Paused): request office-12 waits in it"},
      {"a stopped default queue, lp naming no request", "", 0, "T", true, "deskjet", "[-t]\n[T]\n",
       "the printer queue deskjet is stopped ("},
  };
  // lpstat's answers are read: it is asked in the C locale, whatever the user's.
  test::ScopedEnv locale("LC_ALL", "de_DE.UTF-8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* file : {"quiet", "stopped-office", "stopped-deskjet"})
      std::filesystem::remove(folder.Path(file));
    if (c.quietLp) WriteFile(folder.Path("quiet"), "");
    if (*c.stopped) WriteFile(folder.Path(std::string("stopped-") + c.stopped), "");
    config.printer = c.printer;
    config.copies = c.copies;
    config.printTitle = c.title;
    const std::string path = WriteDocument("Expenses-0001.pdf");
    const PrintedJob job = PrintDocument(config, document);
    printed = job.said;
    EXPECT_EQ(job.warning, "") << "lp's request line is not repeated";
    EXPECT_EQ(ReadFile(folder.Path("arguments")), c.words + "[" + path + "]\n");
    EXPECT_NE(printed.find(c.said), std::string::npos) << printed;
    EXPECT_EQ(printed.find("went to the printer") == std::string::npos, *c.stopped != '\0')
        << printed;
    EXPECT_EQ(ReadFile(folder.Path("lpstat-locale")), "C\n");
  }
}

// Another command gets the file alone and the job in its environment.
TEST_F(DeliveryLp, AnotherCommandGetsTheJobInItsEnvironment) {
  WriteFile(folder.Path("print-it"),
            "#!/bin/sh\nhere=$(dirname \"$0\")\nfor a; do printf '[%s]\\n' \"$a\"; done > "
            "\"$here/arguments\"\nenv | grep '^QUILLMOOR_' | sort > \"$here/environment\"\n",
            true);
  config.printCommand = folder.Path("print-it") + " --duplex";
  config.printer = "office";
  config.copies = 2;
  config.printTitle = "Expenses 2024-01-01 to 2024-12-31";
  const std::string path = WriteDocument("report.pdf");
  test::ScopedEnv stale("QUILLMOOR_COPIES", "7");
  EXPECT_EQ(PrintDocument(config, document).said, "the report went to the printer (" + path + ")");
  EXPECT_EQ(ReadFile(folder.Path("arguments")), "[--duplex]\n[" + path + "]\n");
  EXPECT_EQ(ReadFile(folder.Path("environment")),
            "QUILLMOOR_COPIES=2\nQUILLMOOR_PRINTER=office\n"
            "QUILLMOOR_PRINT_TITLE=Expenses 2024-01-01 to 2024-12-31\n");
  EXPECT_FALSE(std::filesystem::exists(folder.Path("lpstat-calls"))) << "lpstat is lp's alone";
}

}  // namespace
}  // namespace qm::reportengine
