// Printing a long text piece by piece, and the logo file lookup.
#include <gtest/gtest.h>

#include "doubles/run_time_error.h"
#include "report_fixture.h"

namespace qm::test {
namespace {

class MemoTest : public ReportTest {
 protected:
  MemoTest() {
    engine = std::static_pointer_cast<RecordingEngine>(engines.Maker()());
    Text path = u"/app/Expenses.rdn";
    engine->LoadDefinition(path);
    engine->calls.clear();
    report.set_objReport(engine);
    engine->FindSection("detail")->fields[0]->text = "1/2/2024";  // the caller's "date"
  }
  std::shared_ptr<RecordingEngine> engine;
};

TEST_F(MemoTest, EmptyTextMakesNoEngineCall) {
  report.PrintMemoField(u"", u"detail", u"Notes");
  EXPECT_TRUE(engine->calls.empty());
  EXPECT_TRUE(engine->sectionLookups.empty());
  EXPECT_EQ(engine->FindSection("detail")->fields[0]->text, "1/2/2024");
}

TEST_F(MemoTest, TextThatFitsPrintsOnceAndClearsTheSection) {
  const Text memo = u"Short note";
  report.PrintMemoField(memo, u"detail", u"Notes");
  ASSERT_EQ(engine->printed.size(), 1u);
  EXPECT_EQ(engine->printed[0].Text("Notes"), "Short note");
  EXPECT_EQ(engine->printed[0].Text("date"), "1/2/2024");
  for (const auto& field : engine->FindSection("detail")->fields) EXPECT_EQ(field->text, "");
  EXPECT_EQ(memo, u"Short note");
}

TEST_F(MemoTest, ThreePiecesCarryTheOtherFieldsOnlyOnTheFirst) {
  engine->fitChars = 4;
  report.PrintMemoField(u"abcdefghij", u"detail", u"Notes");
  ASSERT_EQ(engine->printed.size(), 3u);
  const char* pieces[] = {"abcd", "efgh", "ij"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(engine->printed[i].Text("Notes"), pieces[i]);
    EXPECT_EQ(engine->printed[i].Text("date"), i == 0 ? "1/2/2024" : "");
  }
}

TEST_F(MemoTest, AnEngineThatFitsNothingEndsWithAnErrorNamingSectionAndField) {
  engine->fitsNothing = true;
  const RunTimeError error = ErrorFrom([&] { report.PrintMemoField(u"abc", u"detail", u"Notes"); });
  EXPECT_EQ(error.Number(), 5);
  EXPECT_NE(error.Description().find(u"\"Notes\""), Text::npos) << ToUtf8(error.Description());
  EXPECT_NE(error.Description().find(u"\"detail\""), Text::npos) << ToUtf8(error.Description());
  EXPECT_EQ(engine->fits, 1);
  EXPECT_TRUE(engine->printed.empty());
}

TEST_F(MemoTest, MissingSectionOrFieldFailsBeforePrinting) {
  EXPECT_THROW(report.PrintMemoField(u"x", u"nosuch", u"Notes"), RunTimeError);
  EXPECT_THROW(report.PrintMemoField(u"x", u"detail", u"NoField"), RunTimeError);
  EXPECT_TRUE(engine->printed.empty());
}

TEST_F(ReportTest, MemoOnAnObjectWithoutAnEngineIsError91) {
  EXPECT_EQ(ErrorFrom([&] { report.PrintMemoField(u"text", u"detail", u"Notes"); }).Number(), 91);
  EXPECT_NO_THROW(report.PrintMemoField(u"", u"detail", u"Notes"));
}

TEST_F(ReportTest, LogoLookup) {
  platform.files.Add(u"/logos/acme.bmp");
  platform.files.Add(u"/logos", FakeFiles::Kind::Folder);
  platform.files.Add(u"/logos/.hidden.bmp", FakeFiles::Kind::Hidden);
  struct Case {
    const char* setting;  // nullptr: absent
    const char* expected;
  } cases[] = {
      {nullptr, "/app/reportlogo.bmp"},
      {"<Default>", "/app/reportlogo.bmp"},
      {"<default>", "/app/reportlogo.bmp"},
      {"/logos/acme.bmp", "/logos/acme.bmp"},
      {"/logos/missing.bmp", "/app/reportlogo.bmp"},
      {"/logos", "/app/reportlogo.bmp"},
      {"/logos/.hidden.bmp", "/app/reportlogo.bmp"},
      {"", "/app/reportlogo.bmp"},
  };
  for (const auto& c : cases) {
    if (c.setting)  // the absent case comes first
      platform.registry.PutString(platform::kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Configure",
                                  "ReportLogo", c.setting);
    EXPECT_EQ(ToUtf8(report.ReportLogoFilename()), c.expected)
        << (c.setting ? c.setting : "(absent)");
  }
}

TEST_F(ReportTest, LogoLookupFailureGivesTheDefault) {
  platform.files.Add(u"/refused", FakeFiles::Kind::Refused);
  platform.registry.PutString(platform::kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Configure",
                              "ReportLogo", "/refused");
  EXPECT_EQ(ToUtf8(report.ReportLogoFilename()), "/app/reportlogo.bmp");
}

}  // namespace
}  // namespace qm::test
