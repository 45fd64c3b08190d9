// The letterhead lines inserted into the "Header" section.
#include <gtest/gtest.h>

#include "doubles/run_time_error.h"
#include "report_fixture.h"

namespace qm::test {
namespace {

class LetterheadTest : public ReportTest {
 protected:
  LetterheadTest() {
    db.Exec("delete from options");
    engines.definitions["/app/Expenses.rdn"] = {
        {"Header", 1800, {{"Above", 719, 100}, {"AtTop", 720, 200}, {"Square", 1000, 9000}}},
    };
    engine = std::static_pointer_cast<RecordingEngine>(engines.Maker()());
    General::OpenPropertyDatabase();
    Text path = u"/app/Expenses.rdn";
    engine->LoadDefinition(path);
    report.set_objReport(engine);
  }
  const FieldState* Field(const std::string& name) {
    return engine->FindSection("Header")->Find(name);
  }

  std::shared_ptr<RecordingEngine> engine;
};

TEST_F(LetterheadTest, AllFourLinesInReadingOrder) {
  db.Options("-1", "-1", "Acme Lettings", "1 Main St", "Springfield", "SP1 2AB");
  report.GetCompanyName(engine);
  struct {
    const char* name;
    int32_t top;
    const char* text;
  } expected[] = {{"oCompanyName", 720, "Acme Lettings"},
                  {"oAddress1", 960, "1 Main St"},
                  {"oAddress2", 1200, "Springfield"},
                  {"oAddress3", 1440, "SP1 2AB"}};
  for (const auto& line : expected) {
    const FieldState* f = Field(line.name);
    ASSERT_NE(f, nullptr) << line.name;
    EXPECT_EQ(f->top, line.top) << line.name;
    EXPECT_EQ(f->text, line.text);
    EXPECT_EQ(f->caption, line.text);
    EXPECT_EQ(f->left, 885);
    EXPECT_EQ(f->height, 240);
    EXPECT_EQ(f->width, 9000);  // as wide as "Square"
    EXPECT_EQ(f->alignment, 2);
  }
  EXPECT_EQ(Field("Above")->top, 719);
  EXPECT_EQ(Field("AtTop")->top, 720 + 960);
  EXPECT_EQ(Field("Square")->top, 1000 + 960);
  EXPECT_EQ(Field("Square")->width, 9000);
  EXPECT_EQ(engine->FindSection("Header")->height, 1800 + 960);
}

TEST_F(LetterheadTest, AddressWithAGapAndNoCompanyLine) {
  db.Options("0", "-1", "Acme Lettings", "1 Main St", "NULL", "SP1 2AB");
  db.Exec("update options set Address2 = NULL");
  report.GetCompanyName(engine);
  EXPECT_EQ(Field("oAddress1")->top, 720);
  EXPECT_EQ(Field("oAddress3")->top, 960);
  EXPECT_EQ(Field("oAddress2"), nullptr);
  EXPECT_EQ(Field("oCompanyName"), nullptr);
  EXPECT_EQ(engine->FindSection("Header")->height, 1800 + 480);
}

TEST_F(LetterheadTest, BlanksArePrintedEmptyAndNullAreNot) {
  db.Options("-1", "NULL", "  ", "x", "y", "z");
  report.GetCompanyName(engine);
  ASSERT_NE(Field("oCompanyName"), nullptr);
  EXPECT_EQ(Field("oCompanyName")->text, "  ");
  EXPECT_EQ(Field("oAddress1"), nullptr);
}

TEST_F(LetterheadTest, WithoutSquareEveryLineIsTheFallbackWidth) {
  engines.definitions["/app/Expenses.rdn"] = {{"Header", 1000, {{"Other", 800, 100}}}};
  engine->definitions = engines.definitions;
  Text path = u"/app/Expenses.rdn";
  engine->LoadDefinition(path);
  db.Options("-1", "-1", "Acme", "1 Main St", "", "");
  report.GetCompanyName(engine);
  EXPECT_EQ(Field("oCompanyName")->width, 8100);
  EXPECT_EQ(Field("oAddress1")->width, 8100);
  EXPECT_EQ(Field("oCompanyName")->alignment, 2);
}

TEST_F(LetterheadTest, BothSwitchesOffNeverLooksUpTheHeader) {
  db.Options("0", "NULL", "Acme", "1 Main St", "", "");
  report.GetCompanyName(engine);
  EXPECT_EQ(engine->sectionLookups["Header"], 0);
  EXPECT_EQ(engine->FindSection("Header")->fields.size(), 3u);
}

TEST_F(LetterheadTest, AllAddressesEmptyStillLooksUpTheHeader) {
  db.Options("0", "-1", "Acme", "NULL", "NULL", "NULL");
  report.GetCompanyName(engine);
  EXPECT_EQ(engine->sectionLookups["Header"], 1);
  EXPECT_EQ(engine->FindSection("Header")->fields.size(), 3u);
}

TEST_F(LetterheadTest, EmptyOptionsTableFailsAndLeavesTheDefinition) {
  EXPECT_EQ(ErrorFrom([&] { report.GetCompanyName(engine); }).Source(), data::kJetSource);
  EXPECT_EQ(engine->FindSection("Header")->fields.size(), 3u);
  EXPECT_EQ(engine->FindSection("Header")->height, 1800);
}

TEST_F(LetterheadTest, NoHeaderSectionIsNoError) {
  engines.definitions["/app/Expenses.rdn"] = {{"Body", 1000, {}}};
  engine->definitions = engines.definitions;
  Text path = u"/app/Expenses.rdn";
  engine->LoadDefinition(path);
  db.Options("-1", "-1", "Acme", "1 Main St", "", "");
  EXPECT_NO_THROW(report.GetCompanyName(engine));
}

}  // namespace
}  // namespace qm::test
