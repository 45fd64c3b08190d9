// PrintReport and the print-to-printer event.
#include <gtest/gtest.h>

#include "doubles/run_time_error.h"
#include "report_fixture.h"

namespace qm::test {
namespace {

class RunTest : public ReportTest {
 protected:
  RunTest() {
    db.Owner("O", "o@example.com");
    db.Property("P", "1 High Street", "O");
    db.Group("REP", 2);
    db.Expense("P", "2024-03-03", "12", "REP");
    SetParams(u"('P')");
  }
};

TEST_F(RunTest, MissingHiddenOrDoubledDefinitionsDoNothing) {
  platform.files.Add(u"/app/Hidden.rdn", FakeFiles::Kind::Hidden);
  platform.files.Add(u"/app/Folder.rdn", FakeFiles::Kind::Folder);
  for (const char16_t* name : {u"Missing", u"Hidden", u"Folder", u"Expenses.rdn"}) {
    EXPECT_NO_THROW(report.PrintReport(name));
    EXPECT_EQ(platform.files.looked.back(), Text(u"/app/") + name + u".rdn");
  }
  EXPECT_TRUE(platform.objects.created.empty());
  EXPECT_EQ(General::Module().objDatabase, nullptr);
  EXPECT_EQ(report.objReport(), nullptr);
}

TEST_F(RunTest, RefusedLookupIsTheCallsError) {
  platform.files.Add(u"/app/Bad.rdn", FakeFiles::Kind::Refused);
  EXPECT_THROW(report.PrintReport(u"Bad"), RunTimeError);
  EXPECT_TRUE(platform.objects.created.empty());
}

TEST_F(RunTest, EngineNotInstalledFailsAfterTheDatabaseWasOpened) {
  platform.objects.Unregister(report::kEngineProgId);
  EXPECT_EQ(ErrorFrom([&] { report.PrintReport(u"Expenses"); }).Number(), err::kCannotCreate);
  EXPECT_NE(General::Module().objDatabase, nullptr);
  EXPECT_EQ(report.objReport(), nullptr);
}

TEST_F(RunTest, SecondRunReplacesTheEngineAndItsEvents) {
  report.PrintReport(u"Expenses");
  report.PrintReport(u"Expenses");
  ASSERT_EQ(engines.engines.size(), 2u);
  EXPECT_EQ(report.objReport(), engines.engines[1]);
  EXPECT_EQ(Engine(0).Receivers(), 0);
  EXPECT_EQ(Engine(1).Receivers(), 1);
  const size_t before = Engine(0).calls.size();
  Engine(0).RaisePrintToPrinterButton();
  EXPECT_EQ(Engine(0).calls.size(), before);
  // The old engine lives on only in the test's own record of it.
  EXPECT_EQ(engines.engines[0].use_count(), 1);
}

TEST_F(RunTest, PrintButtonDuringTheWaitRunsANestedPrinterRun) {
  engines.configure = [](RecordingEngine& e) { e.finished = [](int read) { return read >= 2; }; };
  bool raised = false;
  platform.events.onPump = [&] {
    if (raised) return;
    raised = true;
    Engine().RaisePrintToPrinterButton();
  };
  report.PrintReport(u"Expenses");

  EXPECT_FALSE(Engine().eventFailure.has_value());
  const std::string run =
      "LoadDefinition /app/Expenses.rdn\n"
      "PrintSection Header\nPrintSection PageHeader\nPrintSection detail\n"
      "PrintSection ReportFooter\nEndReport\nFinished\n";
  // The outer run waits; the inner one prints on the printer and waits for
  // its own Finished; then the outer one reads Finished again.
  EXPECT_EQ(Joined(Engine().calls), run + "OutputTarget=2\n" + run + "Finished\n");
  EXPECT_EQ(engines.engines.size(), 1u);
}

TEST_F(RunTest, FailureInTheHandlerGoesBackToTheEngine) {
  engines.configure = [](RecordingEngine& e) { e.finished = [](int read) { return read >= 2; }; };
  platform.events.onPump = [&] {
    if (Engine().Count("OutputTarget=2")) return;
    Engine().definitions.clear();  // the inner run cannot load its definition
    Engine().RaisePrintToPrinterButton();
  };
  EXPECT_NO_THROW(report.PrintReport(u"Expenses"));
  ASSERT_TRUE(Engine().eventFailure.has_value());
  EXPECT_EQ(Engine().eventFailure->Number(), 1001);
}

TEST_F(RunTest, EventAfterARunWithAMissingDefinitionLoadsTheNewName) {
  report.PrintReport(u"Expenses");
  report.PrintReport(u"Other");  // missing: objReport stays
  Engine().RaisePrintToPrinterButton();
  EXPECT_EQ(Engine().calls.back(), "LoadDefinition /app/Other.rdn");
  ASSERT_TRUE(Engine().eventFailure.has_value());
}

TEST_F(RunTest, EmailTargetDoesNotWait) {
  engines.configure = [](RecordingEngine& e) {
    e.outputTarget = 6;
    e.finished = [](int) { return false; };
  };
  report.PrintReport(u"Expenses");
  EXPECT_EQ(Engine().Count("Finished"), 0);
  EXPECT_EQ(Engine().Count("EndReport"), 1);
}

}  // namespace
}  // namespace qm::test
