// The property selection: only a list of quoted codes reaches the database.
#include <gtest/gtest.h>

#include "doubles/run_time_error.h"
#include "report/sql_text.h"
#include "report_fixture.h"

namespace qm::test {
namespace {

TEST(SqlText, ValueListForms) {
  struct Case {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"('A1','B2')", true},
      {u"  ( 'A1' , 'B2' )  ", true},
      {u"('O''Brien')", true},
      {u"()", true},
      {u"( )", true},
      {u"('')", true},
      {u"", false},
      {u"A1", false},
      {u"('A1'", false},
      {u"('A1',)", false},
      {u"(A1)", false},
      {u"('A1' 'B2')", false},
      {u"('A1') or 1=1", false},
      {u"('A1'); drop table property", false},
      {u"('O'Brien')", false},
      {u"('A1''", false},
      {u"('A1',\t'B2')", false},
      {u"\t('A1')", false},
      {u"('A1'\r\n)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(report::IsValueList(c.text), c.valid) << ToUtf8(c.text);
}

// The codes of a list come back as they were before quoting; a text that
// is no list has none.
TEST(SqlText, ValueListCodesUndoTheQuoting) {
  struct Case {
    const char16_t* text;
    std::vector<Text> codes;
  } cases[] = {
      {u" ( 'A1' ,'b2')", {u"A1", u"b2"}},
      {u"('O''Brien','''','')", {u"O'Brien", u"'", u""}},
      {u"()", {}},
      {u"('A1',)", {}},
      {u"('A1') or 1=1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(report::ValueListCodes(c.text), c.codes) << ToUtf8(c.text);
  const Text list = u"(" + report::QuoteSqlText(u"it's") + u")";
  EXPECT_EQ(report::ValueListCodes(list), std::vector<Text>{u"it's"});
}

TEST(SqlText, QuotedLiteralDoublesApostrophes) {
  EXPECT_EQ(ToUtf8(report::QuoteSqlText(u"O'Brien's")), "'O''Brien''s'");
  EXPECT_EQ(ToUtf8(report::QuoteSqlText(u"")), "''");
}

class SelectionTest : public ReportTest {
 protected:
  SelectionTest() {
    db.Owner("O", "o@example.com");
    db.Property("A1", "Alpha", "O");
    db.Property("O'B", "Apostrophe House", "O");
    db.Property("C3", "Gamma", "O");
    db.Group("REP", 2);
    for (const char* code : {"A1", "O'B", "C3"}) db.Expense(code, "2024-03-03", "1", "REP");
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (const auto& print : PrintsOf("Header")) titles.push_back(print.Text("Title"));
    return titles;
  }
};

TEST_F(SelectionTest, TwoCodesListThoseTwoProperties) {
  SetParams(u"('A1', 'c3')");  // letter case aside, as the database compares text
  report.PrintReport(u"Expenses");
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Expense Details Alpha", "Expense Details Gamma"}));
}

TEST_F(SelectionTest, CodeWithADoubledApostrophe) {
  SetParams(u"('O''B')");
  report.PrintReport(u"Expenses");
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Expense Details Apostrophe House"}));
}

TEST_F(SelectionTest, EmptyListIsReportedByTheDataLayerAndPrintsNothing) {
  SetParams(u"()");
  report.PrintReport(u"Expenses");
  EXPECT_TRUE(Titles().empty());
  ASSERT_EQ(platform.messages.shown.size(), 1u);
  EXPECT_EQ(platform.messages.shown[0].caption, u"Data Create Set");
  EXPECT_EQ(Engine().Count("EndReport"), 1);
}

TEST_F(SelectionTest, OtherFormsFailBeforeAnythingIsPrinted) {
  for (const char16_t* bad : {u"A1", u"('A1') or 1=1", u"'A1'", u""}) {
    engines.engines.clear();
    report::clsReport run;
    run.SetParam(u"DateFrom", Date(2024, 1, 1));
    run.SetParam(u"DateTo", Date(2024, 12, 31));
    run.SetParam(u"sPropertySelect", Variant(Text(bad)));
    run.SetParam(u"bTax", Variant(true));
    EXPECT_EQ(ErrorFrom([&] { run.PrintReport(u"Expenses"); }).Number(), err::kInvalidCall);
    EXPECT_TRUE(Engine().printed.empty());
    EXPECT_EQ(Engine().Count("EndReport"), 0);
  }
  EXPECT_TRUE(platform.messages.shown.empty());
}

}  // namespace
}  // namespace qm::test
