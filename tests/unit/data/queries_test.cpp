#include <vector>

#include "core/oledate.h"
#include "general_fixture.h"

namespace qm::test {
namespace {

class QueriesTest : public GeneralTest {
 protected:
  void OpenDatabase() {
    General::Module().objDatabase = engine->OpenDatabase(u"/data/property.mdb", false, false);
  }
  void ExpectOneReport(const Text& context, const Text& numberAndDescription) {
    ASSERT_EQ(platform.messages.shown.size(), 1u);
    EXPECT_EQ(ToUtf8(platform.messages.shown[0].text), ToUtf8(GeneralErrors(numberAndDescription)));
    EXPECT_EQ(platform.messages.shown[0].caption, context);
  }
};

TEST_F(QueriesTest, OpenQueryRunsThePreparedStatement) {
  OpenDatabase();
  engine->AddResult(u"select * from property where bTax = -1",
                    {{{u"propertyid", Variant::Long(7)}}, {{u"propertyid", Variant::Long(9)}}});
  std::shared_ptr<data::Recordset> recordset;
  Text sql = u"select * from property where bTax = true";
  General::OpenQuery(recordset, sql, data::kOpenForwardOnly, data::kReadOnly);

  EXPECT_EQ(sql, u"select * from property where bTax = -1");  // the caller's text is prepared
  EXPECT_EQ(engine->Statements(), std::vector<Text>{sql});
  EXPECT_EQ(engine->script->openModes,
            (std::vector<std::pair<int16_t, int16_t>>{{data::kOpenForwardOnly, data::kReadOnly}}));
  ASSERT_NE(recordset, nullptr);
  EXPECT_FALSE(General::RecordsetAtEnd(recordset));
  EXPECT_EQ(recordset->Fields(u"PropertyID")->DefaultValue().IntegerValue(), 7);
  General::RecordsetMoveNext(recordset);
  EXPECT_EQ(recordset->Fields(u"propertyid")->Value().IntegerValue(), 9);
  General::RecordsetMoveNext(recordset);
  EXPECT_TRUE(General::RecordsetAtEnd(recordset));
  EXPECT_TRUE(platform.messages.shown.empty());
}

TEST_F(QueriesTest, OpenQueryBeforeAnyDatabaseLeavesTheVariableAlone) {
  std::shared_ptr<data::Recordset> recordset;
  Text sql = u"select * from options";
  General::OpenQuery(recordset, sql, data::kOpenForwardOnly, data::kReadOnly);
  EXPECT_EQ(recordset, nullptr);
  ExpectOneReport(u"Data Create Set", u"91 - Object variable or With block variable not set");
  EXPECT_TRUE(engine->Statements().empty());
}

TEST_F(QueriesTest, AFailedOpenQueryKeepsTheEarlierResult) {
  OpenDatabase();
  engine->AddResult(u"select * from owner", {{{u"name", Variant(u"Ann")}}});
  engine->FailStatement(u"select * from nowhere",
                        {3078, u"Cannot find the input table 'nowhere'.", data::kJetSource});
  std::shared_ptr<data::Recordset> recordset;
  Text first = u"select * from owner";
  General::OpenQuery(recordset, first, data::kOpenForwardOnly, data::kReadOnly);
  const auto earlier = recordset;
  ASSERT_NE(earlier, nullptr);

  Text rejected = u"select * from nowhere";
  General::OpenQuery(recordset, rejected, data::kOpenForwardOnly, data::kReadOnly);
  EXPECT_EQ(recordset, earlier);
  ExpectOneReport(u"Data Create Set", u"3078 - Cannot find the input table 'nowhere'.");
}

TEST_F(QueriesTest, AnOverflowInPreparingOpensNothing) {
  OpenDatabase();
  std::shared_ptr<data::Recordset> recordset;
  Text sql = Text(32767, u' ') + u"'";
  General::OpenQuery(recordset, sql, data::kOpenForwardOnly, data::kReadOnly);
  EXPECT_EQ(recordset, nullptr);
  EXPECT_TRUE(engine->Statements().empty());
  ExpectOneReport(u"Data Create Set", u"6 - Overflow");
}

TEST_F(QueriesTest, AtEndOnNothingAndOnAnEmptyResult) {
  EXPECT_TRUE(General::RecordsetAtEnd(nullptr));
  OpenDatabase();
  engine->AddResult(u"select * from expenses where 1 = 0", {});
  std::shared_ptr<data::Recordset> recordset;
  Text sql = u"select * from expenses where 1 = 0";
  General::OpenQuery(recordset, sql, data::kOpenForwardOnly, data::kReadOnly);
  ASSERT_NE(recordset, nullptr);
  EXPECT_TRUE(General::RecordsetAtEnd(recordset));
  EXPECT_TRUE(platform.messages.shown.empty());
}

TEST_F(QueriesTest, AFailingEndTestIsReportedAndAnswersFalse) {
  auto recordset = std::make_shared<FakeRecordset>(std::vector<FakeRow>{});
  recordset->eofFailure = FakeFailure{3420, u"Object invalid or no longer set.", data::kJetSource};
  EXPECT_FALSE(General::RecordsetAtEnd(recordset));
  ExpectOneReport(u"Data EOF", u"3420 - Object invalid or no longer set.");
}

TEST_F(QueriesTest, MoveNextFailuresAreReported) {
  General::RecordsetMoveNext(nullptr);
  ExpectOneReport(u"Move Next", u"91 - Object variable or With block variable not set");

  platform.messages.shown.clear();
  const auto atEnd = std::make_shared<FakeRecordset>(std::vector<FakeRow>{});
  General::RecordsetMoveNext(atEnd);
  ExpectOneReport(u"Move Next", u"3021 - No current record.");
}

TEST_F(QueriesTest, DateLiteralsUseMonthDayYearAndTheUsersSeparator) {
  const double date = OleDateFromParts({2008, 12, 28, 15, 30, 0});
  struct Case {
    char16_t separator;
    Text literal;
  } const cases[] = {{u'/', u"#12/28/2008#"}, {u'.', u"#12/28/2008#"}, {u'-', u"#12-28-2008#"}};
  for (const auto& c : cases) {
    platform.locale.locale.dateSeparator = c.separator;
    EXPECT_EQ(ToUtf8(General::SqlDateLiteral(date)), ToUtf8(c.literal)) << char(c.separator);
  }
  platform.locale.locale.dateSeparator = u'/';
  EXPECT_EQ(General::SqlDateLiteral(OleDateFromParts({2009, 1, 5})), u"#01/05/2009#");
}

}  // namespace
}  // namespace qm::test
