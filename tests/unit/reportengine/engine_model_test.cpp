// The engine's sections and fields as the component reaches them: by name
// or position, added, changed, and replaced by the next definition.
#include <gtest/gtest.h>

#include "core/error.h"
#include "engine_fixture.h"
#include "reportengine/report_engine_factory.h"

namespace qm::reportengine {
namespace {

using test::TempFolder;

constexpr char kLayout[] =
    "section Header height=1200\n"
    "  field Title width=5000 height=240\n"
    "  field DateRange top=720 width=5000 height=240\n"
    "  field Square kind=box top=720 width=8000 height=480\n"
    "end\n"
    "section detail height=240\n"
    "  field date width=1000 height=240\n"
    "end\n";

class EngineModel : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = test::WriteFile(folder_.Path("Model.rdn"), kLayout);
    test::Load(*engine_, path_);
  }

  TempFolder folder_;
  std::string path_;
  std::shared_ptr<ReportEngine> engine_ = test::MakeEngine(folder_.Path(), 1);
};

TEST_F(EngineModel, SectionsByNameOrPositionAndFailingWhenAbsent) {
  EXPECT_EQ(engine_->Section(Variant(u"HEADER"))->Name(), u"Header");
  EXPECT_EQ(engine_->Section(Variant::Long(2))->Name(), u"detail");
  EXPECT_EQ(engine_->Section(Variant::Integer(1))->Name(), u"Header");
  EXPECT_EQ(engine_->Section(Variant::Double(2.0))->Name(), u"detail");
  // The same object each time, so changes made through one reach the next.
  EXPECT_EQ(engine_->Section(Variant(u"detail")), engine_->Section(Variant::Long(2)));

  struct Absent {
    Variant key;
    const char16_t* named;
  };
  const Absent cases[] = {{Variant(u"ReportFooter"), u"'ReportFooter'"},
                          {Variant::Long(0), u"position 0"},
                          {Variant::Long(3), u"position 3"},
                          {Variant::Integer(-1), u"position -1"}};
  for (const Absent& absent : cases) {
    try {
      engine_->Section(absent.key);
      ADD_FAILURE() << ToUtf8(absent.named);
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), engine_err::kNoSuchSection);
      EXPECT_EQ(error.Source(), kEngineSource);
      EXPECT_NE(error.Description().find(absent.named), Text::npos) << error.what();
    }
  }
  EXPECT_THROW(engine_->Section(Variant()), RunTimeError);
  EXPECT_THROW(engine_->Section(Variant(true)), RunTimeError);
  EXPECT_THROW(engine_->PrintSection(u"Nowhere"), RunTimeError);
}

TEST_F(EngineModel, FieldsByNameOrPositionAndFailingWhenAbsent) {
  auto header = engine_->Section(Variant(u"Header"));
  ASSERT_EQ(header->FieldCount(), 3);
  EXPECT_EQ(header->Field(Variant(u"daterange")), header->Field(Variant::Integer(2)));
  EXPECT_EQ(header->Field(Variant::Long(3))->Width(), 8000);
  EXPECT_EQ(header->Field(Variant::Long(2))->Top(), 720);

  for (const Variant& key : {Variant(u"Notes"), Variant::Long(0), Variant::Long(4)}) {
    try {
      header->Field(key);
      ADD_FAILURE() << "found";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), engine_err::kNoSuchField);
      EXPECT_EQ(error.Source(), kEngineSource);
      EXPECT_NE(error.Description().find(u"section 'Header'"), Text::npos) << error.what();
    }
  }
}

TEST_F(EngineModel, PropertiesKeepWhatIsWrittenAndRefuseNonsense) {
  auto header = engine_->Section(Variant(u"Header"));
  header->SetHeight(header->Height() + 240);
  EXPECT_EQ(header->Height(), 1440);
  auto field = header->Field(Variant(u"Square"));
  field->SetTop(field->Top() + 240);
  field->SetWidth(7000);
  EXPECT_EQ(field->Top(), 960);
  EXPECT_EQ(field->Width(), 7000);
  EXPECT_THROW(field->SetWidth(-1), RunTimeError);
  EXPECT_THROW(field->SetAlignment(3), RunTimeError);
  EXPECT_THROW(header->SetHeight(-240), RunTimeError);
  EXPECT_EQ(field->Width(), 7000);
}

TEST_F(EngineModel, AddFieldCreatesOnceAndAnExistingNameGivesThatField) {
  auto header = engine_->Section(Variant(u"Header"));
  Text name = u"oCompanyName";
  auto added = header->AddField(name);
  EXPECT_EQ(header->FieldCount(), 4);
  EXPECT_EQ(header->Field(Variant::Long(4)), added);
  EXPECT_EQ(header->Field(Variant(u"OCOMPANYNAME")), added);

  Text again = u"ocompanyname";
  EXPECT_EQ(header->AddField(again), added);
  Text existing = u"Title";
  EXPECT_EQ(header->AddField(existing), header->Field(Variant(u"Title")));
  EXPECT_EQ(header->FieldCount(), 4);
}

TEST_F(EngineModel, LoadDefinitionReplacesTheLayoutAndABadFileLeavesItAlone) {
  auto header = engine_->Section(Variant(u"Header"));
  Text name = u"oAddress1";
  header->AddField(name);
  header->SetHeight(5000);

  test::Load(*engine_, path_);
  auto fresh = engine_->Section(Variant(u"Header"));
  EXPECT_EQ(fresh->FieldCount(), 3);
  EXPECT_EQ(fresh->Height(), 1200);
  EXPECT_THROW(fresh->Field(Variant(u"oAddress1")), RunTimeError);

  Text addedAgain = u"oAddress1";
  fresh->AddField(addedAgain);
  std::string broken =
      test::WriteFile(folder_.Path("Broken.rdn"), "section Other height=1\n  field x\nend\n");
  EXPECT_THROW(test::Load(*engine_, broken), RunTimeError);
  auto kept = engine_->Section(Variant(u"Header"));
  EXPECT_EQ(kept->FieldCount(), 4);
  EXPECT_THROW(engine_->Section(Variant(u"Other")), RunTimeError);
}

TEST(EngineOutputTarget, StartsFromTheEnvironmentAndNoDefinitionChangesIt) {
  TempFolder folder;
  std::string path = test::WriteFile(folder.Path("Target.rdn"), kLayout);
  std::shared_ptr<report::Report> engine;
  {
    test::ScopedEnv target("QUILLMOOR_OUTPUT_TARGET", "7");
    engine = CreateReportEngine();
  }
  EXPECT_EQ(engine->OutputTarget(), 7);
  test::Load(*engine, path);
  EXPECT_EQ(engine->OutputTarget(), 7);
  engine->SetOutputTarget(report::kTargetPrinter);
  test::Load(*engine, path);
  EXPECT_EQ(engine->OutputTarget(), report::kTargetPrinter);
  EXPECT_EQ(CreateReportEngine()->OutputTarget(), report::kTargetPreview);
}

TEST(EngineWithoutDefinition, SectionsFailUntilOneIsLoaded) {
  TempFolder folder;
  auto engine = test::MakeEngine(folder.Path(), 1);
  try {
    engine->Section(Variant(u"Header"));
    ADD_FAILURE() << "found";
  } catch (const RunTimeError& error) {
    EXPECT_NE(error.Description().find(u"Header"), Text::npos);
  }
  Text missing = FromUtf8(folder.Path() + "/Gone.rdn");
  try {
    engine->LoadDefinition(missing);
    ADD_FAILURE() << "loaded";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.Number(), engine_err::kDefinition);
    EXPECT_NE(error.Description().find(u"Gone.rdn"), Text::npos);
  }
}

}  // namespace
}  // namespace qm::reportengine
