// The engine's sections and fields as the component reaches them: by name
// or position, added, changed, and replaced by the next definition.
#include <gtest/gtest.h>

#include <functional>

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
  // Runs after the members are built, so the engine already exists when the layout is loaded.
  // path_ is kept because tests reload the same file and look for its name in error messages.
  void SetUp() override {
    path_ = test::WriteFile(folder_.Path("Model.rdn"), kLayout);
    test::Load(*engine_, path_);
  }

  TempFolder folder_;
  std::string path_;
  // Declared after folder_, whose path it needs while being initialised.
  std::shared_ptr<ReportEngine> engine_ = test::MakeEngine(folder_.Path(), 1);
};

TEST_F(EngineModel, SectionsByNameOrPositionAndFailingWhenAbsent) {
  // Names match in any letter case, but Name gives back the spelling of the definition. Positions
  // count from 1 and may come as Integer, Long or Double.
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
  // With two sections loaded, 0 and 3 are the nearest positions outside the range on either side.
  // A negative one must fail in the same way and be quoted as given.
  const Absent cases[] = {{Variant(u"ReportFooter"), u"'ReportFooter'"},
                          {Variant::Long(0), u"position 0"},
                          {Variant::Long(3), u"position 3"},
                          {Variant::Integer(-1), u"position -1"}};
  for (const Absent& absent : cases) {
    try {
      engine_->Section(absent.key);
      // Reached only when the lookup wrongly succeeds, since a proper failure jumps to the
      // handler.
      ADD_FAILURE() << ToUtf8(absent.named);
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), engine_err::kNoSuchSection);
      EXPECT_EQ(error.Source(), kEngineSource);
      EXPECT_NE(error.Description().find(absent.named), Text::npos) << error.what();
    }
  }
  // An empty value and a boolean are neither a name nor a position; they are refused and not
  // converted. PrintSection refuses an unknown name as well.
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

  // One unknown name and the positions just outside 1 to 3. All of them must name the section that
  // was searched.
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

// Lookups in any order and letter case find their own field and section,
// whatever was found before.
TEST_F(EngineModel, LookupsInAnyOrderFindTheirOwn) {
  auto header = engine_->Section(Variant(u"Header"));
  // Each name is paired with its position counted from 1. The order jumps backwards and forwards
  // and repeats a field in another letter case, so a lookup that leaned wrongly on the previous
  // hit would return the wrong field.
  const std::pair<const char16_t*, int32_t> fields[] = {
      {u"Square", 3},    {u"title", 1},     {u"SQUARE", 3}, {u"DateRange", 2}, {u"Title", 1},
      {u"daterange", 2}, {u"dateRANGE", 2}, {u"square", 3}, {u"TITLE", 1}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& [name, position] : fields) {
      EXPECT_EQ(header->Field(Variant(name)), header->Field(Variant::Long(position)))
          << ToUtf8(name);
      // Section lookups are mixed in between the field lookups, so each kind is tried straight
      // after the other. The spelling of detail changes with the round, and that of Header with
      // the field name's first letter.
      EXPECT_EQ(engine_->Section(Variant(round ? u"DETAIL" : u"detail"))->Name(), u"detail");
      EXPECT_EQ(engine_->Section(Variant(name[0] == u'S' ? u"header" : u"Header")), header);
    }
    // Each is a real name with one letter more, so matching only the beginning of a name would
    // wrongly succeed.
    EXPECT_THROW(header->Field(Variant(u"Titles")), RunTimeError);
    EXPECT_THROW(engine_->Section(Variant(u"details")), RunTimeError);
  }
  // The field is added after many lookups. It must be found at position 4, and the earlier fields
  // must keep their places.
  Text added = u"Extra";
  auto extra = header->AddField(added);
  EXPECT_EQ(header->Field(Variant(u"EXTRA")), extra);
  EXPECT_EQ(header->Field(Variant(u"square")), header->Field(Variant::Long(3)));
  EXPECT_EQ(header->Field(Variant(u"extra")), header->Field(Variant::Long(4)));
}

// Many names asked for in turn and then backwards, each in two letter
// cases: every one finds its own, wherever the search before it ended.
TEST_F(EngineModel, ManyNamesAskedInTurnFindTheirOwn) {
  auto detail = engine_->Section(Variant(u"detail"));
  std::vector<Text> names;
  // The detail section already holds one field, date, at position 1. So column1 lands at position
  // 2 and column12 at 13.
  for (int i = 1; i <= 12; ++i) {
    Text name = u"column" + DecimalText(i);
    detail->AddField(name);
    names.push_back(name);
  }
  for (int round = 0; round < 4; ++round) {
    for (size_t k = 0; k < names.size(); ++k) {
      // Even rounds go forwards and odd rounds backwards: in round 1, k = 0 asks for index 11,
      // which is column12.
      const size_t i = round % 2 ? names.size() - 1 - k : k;
      // Rounds 0 and 1 use the spelling that was added, rounds 2 and 3 capitals. Dropping the six
      // letters of "column" leaves the number, so index 11 asks for COLUMN12 and expects position
      // 13.
      const Text asked = round < 2 ? names[i] : u"COLUMN" + names[i].substr(6);
      EXPECT_EQ(detail->Field(Variant(asked)), detail->Field(Variant::Long(int32_t(i) + 2)))
          << ToUtf8(asked);
    }
  }
  // Begins like column1 but was never added, so it must not be taken for that field.
  EXPECT_THROW(detail->Field(Variant(u"column13")), RunTimeError);
}

// What the report asks for and the definition lacks is mended in the
// definition: the message says which file, and for a field which section
// on which line.
TEST_F(EngineModel, WhatTheDefinitionLacksIsNamedWithItsFileAndSectionLine) {
  struct Lacking {
    std::function<void()> ask;
    std::string expected;
  };
  // The whole message is compared, not just a part. A missing section is reported with the file
  // alone, as it has no line to point to; a missing field is reported with the line on which its
  // section starts.
  const Lacking cases[] = {
      {[&] { engine_->Section(Variant(u"ReportFooter")); },
       path_ + ": the report has no section 'ReportFooter'"},
      {[&] { engine_->PrintSection(u"PageHeader"); },
       path_ + ": the report has no section 'PageHeader'"},
      {[&] { engine_->Section(Variant(u"detail"))->Field(Variant(u"Notes")); },
       path_ + " line 6: section 'detail' has no field 'Notes'"},
      {[&] { engine_->Section(Variant(u"Header"))->Field(Variant(u"reportlogo")); },
       path_ + " line 1: section 'Header' has no field 'reportlogo'"},
  };
  for (const Lacking& lacking : cases) {
    try {
      lacking.ask();
      ADD_FAILURE() << "found: " << lacking.expected;
    } catch (const RunTimeError& error) {
      EXPECT_EQ(ToUtf8(error.Description()), lacking.expected);
      EXPECT_EQ(error.Source(), kEngineSource);
    }
  }
}

// Loading takes time in step with the definition's size: a hundred thousand
// sections (each name checked against all before it) load and are found.
TEST(EngineLargeDefinition, AHundredThousandSectionsLoadAndAreFoundByName) {
  constexpr int kSections = 100000;
  std::string content;
  // Names run from S0 to S99999, so position 100000 holds S99999 and S100000 does not exist. Each
  // section has one field with the same number, which shows that a section found by name brings
  // its own field.
  for (int i = 0; i < kSections; ++i) {
    const std::string n = std::to_string(i);
    content += "section S" + n + " height=240\n  field f" + n + " width=100 height=240\nend\n";
  }
  TempFolder folder;
  auto engine = test::MakeEngine(folder.Path(), 1);
  test::Load(*engine, test::WriteFile(folder.Path("Large.rdn"), content));
  EXPECT_EQ(engine->Section(Variant::Long(kSections))->Name(), u"S99999");
  EXPECT_EQ(engine->Section(Variant(u"s54321"))->Field(Variant(u"F54321"))->Width(), 100);
  EXPECT_THROW(engine->Section(Variant(u"S100000")), RunTimeError);
}

// A family no installed font carries is named once, with the line that asks
// for it and the family that prints instead; installed and generic names
// pass quietly.
TEST(EngineFonts, AMissingFamilyIsAWarningNamingWhatPrintsInstead) {
  TempFolder folder;
  const std::string path =
      test::WriteFile(folder.Path("Fonts.rdn"),
                      "section S height=1000\n"
                      "  field plain width=100 height=240 font=\"DejaVu Sans\"\n"
                      "  field generic width=100 height=240 font=sans-serif\n"
                      "  field odd width=100 height=240 font=\"Quillmoor Nonesuch\"\n"
                      "  field again width=100 height=240 font=\"Quillmoor Nonesuch\" bold\n"
                      "end\n");
  auto engine = test::MakeEngine(folder.Path(), 1);
  std::string warnings;
  {
    test::CapturedStderr captured;
    test::Load(*engine, path);
    // Loading the same file a second time must not repeat the warning.
    test::Load(*engine, path);
    // Copied out while the capture lives, because its destructor removes the file that holds the
    // text.
    warnings = captured.Text();
  }
  EXPECT_NE(warnings.find(path + " line 4: no installed font is called \"Quillmoor Nonesuch\""),
            std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find("print in \""), std::string::npos) << warnings;
  // One warning in all: the family is named once, the others not at all.
  EXPECT_EQ(warnings.find("warning:"), warnings.rfind("warning:")) << warnings;
}

TEST_F(EngineModel, PropertiesKeepWhatIsWrittenAndRefuseNonsense) {
  auto header = engine_->Section(Variant(u"Header"));
  // Reads and writes go together here, as a caller shifting a layout would do it: 1200 + 240 gives
  // 1440 for the height, and 720 + 240 gives 960 for the top of Square.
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
  // The refused -1 must leave the earlier 7000 in place.
  EXPECT_EQ(field->Width(), 7000);
}

TEST_F(EngineModel, AddFieldCreatesOnceAndAnExistingNameGivesThatField) {
  auto header = engine_->Section(Variant(u"Header"));
  Text name = u"oCompanyName";
  // A new field goes to the end, so after three defined ones it is number 4 and can be found by
  // name in any letter case.
  auto added = header->AddField(name);
  EXPECT_EQ(header->FieldCount(), 4);
  EXPECT_EQ(header->Field(Variant::Long(4)), added);
  EXPECT_EQ(header->Field(Variant(u"OCOMPANYNAME")), added);

  Text again = u"ocompanyname";
  // Adding a name that exists, whether it came from AddField or from the definition, returns that
  // same field object and leaves the count at 4.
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
  // The section is asked for again after the reload: the new layout has objects of its own,
  // without the added field and with the height of 1200 from the file.
  auto fresh = engine_->Section(Variant(u"Header"));
  EXPECT_EQ(fresh->FieldCount(), 3);
  EXPECT_EQ(fresh->Height(), 1200);
  EXPECT_THROW(fresh->Field(Variant(u"oAddress1")), RunTimeError);

  Text addedAgain = u"oAddress1";
  // Added so that the layout in memory differs from the file. A count of 4 after the failed load
  // then proves that the layout was left untouched and not loaded afresh.
  fresh->AddField(addedAgain);
  std::string broken =
      test::WriteFile(folder_.Path("Broken.rdn"), "section Other height=1\n  field x\nend\n");
  // The section line of the broken file is well formed and its field is not, so the load fails
  // partway. The section Other must not stay behind.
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
    // The variable is set only while the configuration is read. The engine keeps the 7 after the
    // scope ends, through a load as well, until SetOutputTarget changes it.
    test::ScopedEnv target("QUILLMOOR_OUTPUT_TARGET", "7");
    engine = CreateReportEngine(DeliveryConfig::FromEnvironment());
  }
  EXPECT_EQ(engine->OutputTarget(), 7);
  test::Load(*engine, path);
  EXPECT_EQ(engine->OutputTarget(), 7);
  engine->SetOutputTarget(report::TargetNumber(report::OutputTarget::kPrinter));
  test::Load(*engine, path);
  EXPECT_EQ(engine->OutputTarget(), report::TargetNumber(report::OutputTarget::kPrinter));
  // A second engine made without the scoped variable starts at the preview, so neither the 7 nor
  // the printer target carries over from the first.
  EXPECT_EQ(CreateReportEngine(DeliveryConfig::FromEnvironment())->OutputTarget(),
            report::TargetNumber(report::OutputTarget::kPreview));
}

TEST(EngineWithoutDefinition, SectionsFailUntilOneIsLoaded) {
  TempFolder folder;
  auto engine = test::MakeEngine(folder.Path(), 1);
  try {
    // With no definition there is no file to name, but the message must still say which section
    // was asked for.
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
    // A file that cannot be found is reported as a definition error that names the file.
    EXPECT_EQ(error.Number(), engine_err::kDefinition);
    EXPECT_NE(error.Description().find(u"Gone.rdn"), Text::npos);
  }
}

}  // namespace
}  // namespace qm::reportengine
