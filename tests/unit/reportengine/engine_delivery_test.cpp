// Delivery by output target: where the PDF goes, what the print command
// receives, and when Finished turns true.
#include <gtest/gtest.h>

#include "core/error.h"
#include "engine_fixture.h"
#include "reportengine/delivery/output_files.h"

namespace qm::reportengine {
namespace {

using test::TempFolder;

constexpr char kLayout[] =
    "section detail height=240\n"
    "  field Notes width=6000 height=240\n"
    "end\n";

class EngineDelivery : public ::testing::Test {
 protected:
  std::shared_ptr<ReportEngine> Engine(int32_t target, const std::string& command = "false") {
    auto engine = test::MakeEngine(out_, target, command);
    test::Load(*engine, test::WriteFile(folder_.Path("Deliver.rdn"), kLayout));
    return engine;
  }
  static void PrintLine(ReportEngine& engine, const char16_t* text) {
    test::SetText(engine, u"detail", u"Notes", text);
    engine.PrintSection(u"detail");
  }

  TempFolder folder_;
  std::string out_ = folder_.Path() + "/out";  // made by the first report
  test::NoTerminalInput noTerminal_;
};

TEST_F(EngineDelivery, FileAndPreviewWithoutTerminalAreFinishedAtOnce) {
  for (int32_t target : {report::TargetNumber(report::OutputTarget::kFile),
                         report::TargetNumber(report::OutputTarget::kPreview), 4}) {
    SCOPED_TRACE(target);
    auto engine = Engine(target);
    EXPECT_EQ(engine->OutputTarget(), target);
    EXPECT_FALSE(engine->Finished());
    PrintLine(*engine, u"a line to deliver");
    engine->EndReport();
    EXPECT_TRUE(engine->Finished());
    EXPECT_FALSE(engine->PreviewOpen());
    const std::string& path = engine->LastDocumentPath();
    EXPECT_EQ(path.rfind(out_ + "/Deliver-", 0), 0u) << path;
    EXPECT_EQ(test::ReadFile(path).rfind("%PDF-", 0), 0u);
    EXPECT_NE(test::PdfText(path).find("a line to deliver"), std::string::npos);
  }
  // Nothing half-written is left next to the reports.
  for (const std::string& name : test::FilesIn(out_)) {
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
  }
}

// What a run says, as the host's reporter hears it.
struct RecordingReporter : Reporter {
  void Progress(int pages, int sections) override {
    progress.push_back(std::to_string(pages) + "/" + std::to_string(sections));
  }
  void EndProgress() override { progress.push_back("end"); }
  void Note(const std::string& line) override { notes.push_back(line); }
  std::vector<std::string> progress, notes;
};

TEST_F(EngineDelivery, WhatTheRunSaysGoesToTheHostsReporterAlone) {
  const std::string warns = test::WriteFile(
      folder_.Path("warns.sh"), "#!/bin/sh\necho 'low toner' >&2\necho 'tray 2 empty' >&2\n", true);
  test::CapturedStderr captured;
  for (const auto target : {report::OutputTarget::kFile, report::OutputTarget::kPrinter}) {
    SCOPED_TRACE(report::TargetNumber(target));
    auto reporter = std::make_shared<RecordingReporter>();
    DeliveryConfig config;
    config.startTarget = report::TargetNumber(target);
    config.outputDir = out_;
    config.printCommand = warns;
    auto engine = std::make_shared<ReportEngine>(config, reporter);
    test::Load(*engine, test::WriteFile(folder_.Path("Deliver.rdn"), kLayout));
    PrintLine(*engine, Text(400, u'w').c_str());  // far wider than its field
    PrintLine(*engine, u"fits");
    engine->EndReport();

    EXPECT_EQ(reporter->progress, (std::vector<std::string>{"1/1", "1/2", "end"}));
    ASSERT_GE(reporter->notes.size(), 2u);
    EXPECT_EQ(
        reporter->notes[0].rfind("Deliver.rdn: a text in field 'Notes' of section 'detail'", 0), 0u)
        << reporter->notes[0];
    const std::string path = engine->LastDocumentPath();
    const std::vector<std::string> delivered(reporter->notes.begin() + 1, reporter->notes.end());
    std::vector<std::string> expected = {"the report is in " + path};
    if (target == report::OutputTarget::kPrinter) {
      expected = {"low toner", "tray 2 empty", "the report went to the printer (" + path + ")"};
    }
    EXPECT_EQ(delivered, expected);
  }
  EXPECT_EQ(captured.Text(), "");
}

TEST_F(EngineDelivery, EveryReportGetsItsOwnNumberedFile) {
  auto engine = Engine(report::TargetNumber(report::OutputTarget::kFile));
  PrintLine(*engine, u"first report");
  engine->EndReport();
  std::string first = engine->LastDocumentPath();
  PrintLine(*engine, u"second report");
  engine->EndReport();
  std::string second = engine->LastDocumentPath();
  EXPECT_NE(first, second);
  EXPECT_NE(test::PdfText(first).find("first report"), std::string::npos);
  EXPECT_NE(test::PdfText(second).find("second report"), std::string::npos);
}

TEST_F(EngineDelivery, PrinterTargetHandsThePdfToThePrintCommand) {
  std::string printed = folder_.Path() + "/printed.pdf";
  std::string script =
      test::WriteFile(folder_.Path("print.sh"),
                      "#!/bin/sh\nfor last; do :; done\ncp \"$last\" '" + printed + "'\n", true);
  auto engine = Engine(report::TargetNumber(report::OutputTarget::kPrinter), script);
  PrintLine(*engine, u"for the printer");
  engine->EndReport();
  EXPECT_TRUE(engine->Finished());
  ASSERT_TRUE(test::FileExists(printed));
  EXPECT_EQ(test::ReadFile(printed), test::ReadFile(engine->LastDocumentPath()));
  EXPECT_NE(test::PdfText(printed).find("for the printer"), std::string::npos);
}

TEST_F(EngineDelivery, APrintCommandThatRefusesIsAnError) {
  std::string script = test::WriteFile(folder_.Path("refuse.sh"),
                                       "#!/bin/sh\necho 'no printer' >&2\nexit 3\n", true);
  auto engine = Engine(report::TargetNumber(report::OutputTarget::kPrinter), script);
  PrintLine(*engine, u"refused");
  EXPECT_THROW(engine->EndReport(), RunTimeError);
  EXPECT_FALSE(engine->Finished());
}

TEST_F(EngineDelivery, NothingPrintedDeliversNothing) {
  std::string script = test::WriteFile(folder_.Path("never.sh"), "#!/bin/sh\nexit 1\n", true);
  auto engine = Engine(report::TargetNumber(report::OutputTarget::kPrinter), script);
  engine->NewPage();
  engine->EndReport();  // the print command would fail: it is not run
  EXPECT_TRUE(engine->Finished());
  EXPECT_FALSE(test::FileExists(out_) && !test::FilesIn(out_).empty());
}

TEST_F(EngineDelivery, AReportNeverEndedLeavesNoFileBehind) {
  {
    auto engine = Engine(report::TargetNumber(report::OutputTarget::kFile));
    test::CapturedStderr captured;
    PrintLine(*engine, u"never delivered");
    EXPECT_EQ(captured.Text(), "");            // no progress line off a terminal
    EXPECT_TRUE(test::FilesIn(out_).empty());  // a report has no name while it is written
  }
  EXPECT_TRUE(test::FilesIn(out_).empty());
}

TEST_F(EngineDelivery, EmailFileNamesCarryASafeFormOfTheRecipient) {
  auto engine = Engine(8);
  PrintLine(*engine, u"for the owner");
  engine->SetEmailAddress(u"../../owner name/@example.com");
  engine->SetEmailSubject(u"Property Expense Details");
  engine->EndReport();
  EXPECT_FALSE(engine->Finished());  // e-mail deliveries leave it alone
  const std::string& path = engine->LastDocumentPath();
  EXPECT_EQ(path.rfind(out_ + "/Deliver-", 0), 0u) << path;
  EXPECT_EQ(path.find('/', out_.size() + 1), std::string::npos) << path;
  EXPECT_NE(path.find("owner_name_@example.com.pdf"), std::string::npos) << path;
  EXPECT_FALSE(test::FilesIn(out_ + "/outbox").empty());
}

TEST_F(EngineDelivery, TargetSevenCarriesThePrintedTextAsTheMessageBody) {
  auto engine = Engine(7);
  PrintLine(*engine, u"seven body text");
  PrintLine(*engine, u"and a second line");
  engine->SetEmailAddress(u"owner@example.com");
  engine->SetEmailSubject(u"Property Expense Details");
  engine->EndReport();
  std::vector<std::string> messages = test::FilesIn(out_ + "/outbox");
  ASSERT_EQ(messages.size(), 1u);
  std::string message = test::ReadFile(out_ + "/outbox/" + messages[0]);
  size_t first = message.find("seven body text");
  ASSERT_NE(first, std::string::npos) << message;
  EXPECT_LT(first, message.find("and a second line"));
  EXPECT_NE(message.find("Deliver-"), std::string::npos);  // the PDF attached by its name
}

TEST(OutputNames, SafeFileComponentKeepsOnlyHarmlessCharacters) {
  struct Case {
    const char* text;
    const char* safe;
  };
  const Case cases[] = {{"owner@example.com", "owner@example.com"},
                        {"../../etc/passwd", "_._.._etc_passwd"},
                        {".hidden", "_hidden"},
                        {"a b\\c\nd", "a_b_c_d"},
                        {"", "report"},
                        {"Expenses", "Expenses"}};
  for (const Case& c : cases) EXPECT_EQ(SafeFileComponent(c.text), c.safe) << c.text;
  EXPECT_EQ(SafeFileComponent(std::string(300, 'x')).size(), 64u);
}

}  // namespace
}  // namespace qm::reportengine
