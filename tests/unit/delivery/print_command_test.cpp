// Printing through the configured command, run without a shell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/error.h"
#include "core/text.h"
#include "support/smtp_server.h"
#include "reportengine/delivery.h"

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
  ::testing::internal::CaptureStderr();
  const std::string failure = PrintFailure();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "lp: low toner\n");
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace qm::reportengine
