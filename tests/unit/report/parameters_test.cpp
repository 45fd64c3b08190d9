// The parameter store, the small public members, and the event connection.
#include <gtest/gtest.h>

#include "doubles/recording_engine.h"
#include "doubles/run_time_error.h"
#include "doubles/test_platform.h"
#include "report/clsReport.h"

namespace qm::test {
namespace {

TEST(Parameters, KeysIgnoreLetterCaseAndKeepTheFirstValue) {
  report::ParameterStore store;
  store.Add(u"DateFrom", Variant::Long(1));
  EXPECT_EQ(ErrorFrom([&] { store.Add(u"DATEFROM", Variant::Long(2)); }).Number(), err::kKeyExists);
  EXPECT_EQ(store.Item(u"datefrom").IntegerValue(), 1);
  EXPECT_EQ(ErrorFrom([&] { store.Item(u"DateTo"); }).Number(), err::kInvalidCall);
}

TEST(Parameters, EveryValueTypeIsAccepted) {
  report::ParameterStore store;
  store.Add(u"a", Variant());
  store.Add(u"b", Variant::Null());
  store.Add(u"c", Variant::Error(0x80020004));
  store.Add(u"d", Variant::Object(nullptr));
  EXPECT_TRUE(store.Item(u"b").IsNull());
}

TEST(ClsReport, ObjectsAreIndependent) {
  TestPlatform platform;
  report::clsReport one, two;
  one.SetParam(u"bTax", Variant(true));
  EXPECT_NO_THROW(two.SetParam(u"bTax", Variant(false)));
  EXPECT_THROW(one.SetParam(u"BTAX", Variant(false)), RunTimeError);
}

TEST(ClsReport, UseParameterAnswersExactlySixNames) {
  TestPlatform platform;
  report::clsReport report;
  struct {
    const char16_t* name;
    bool used;
  } cases[] = {{u"bFromEnabled", true}, {u"bToEnabled", true}, {u"bPropertyEnabled", true},
               {u"bTaxEnabled", true},  {u"bOwner", true},     {u"bTenantEnabled", true},
               {u"bowner", false},      {u"BOWNER", false},    {u"bOwnerX", false},
               {u" bOwner", false},     {u"DateFrom", false},  {u"", false}};
  for (const auto& c : cases) EXPECT_EQ(report.UseParameter(c.name), c.used) << ToUtf8(c.name);
  EXPECT_EQ(report.NumberFormatWithComma(), u"0.00");
}

TEST(ClsReport, EventsReachOnlyTheCurrentEngine) {
  TestPlatform platform;
  auto first = std::make_shared<RecordingEngine>();
  auto second = std::make_shared<RecordingEngine>();
  {
    report::clsReport report;
    EXPECT_EQ(report.objReport(), nullptr);
    report.set_objReport(first);
    EXPECT_EQ(first->Receivers(), 1);
    report.set_objReport(second);
    EXPECT_EQ(first->Receivers(), 0);
    EXPECT_EQ(second->Receivers(), 1);
    EXPECT_EQ(first.use_count(), 1);
  }
  // Destroying the object ends its connection and releases the engine.
  EXPECT_EQ(second->Receivers(), 0);
  EXPECT_EQ(second.use_count(), 1);
}

}  // namespace
}  // namespace qm::test
