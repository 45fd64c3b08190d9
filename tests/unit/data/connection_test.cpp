#include <map>
#include <string>
#include <vector>

#include "general_fixture.h"

namespace qm::test {
namespace {

using Kind = FakeFiles::Kind;
const Text kQuillmoor = platform::kApplicationTitle;

struct Box {
  Text text;
  Text caption;
};

std::vector<Box> Shown(const ScriptedMessages& messages) {
  std::vector<Box> boxes;
  for (const auto& box : messages.shown) boxes.push_back({box.text, box.caption});
  return boxes;
}

void ExpectBoxes(const ScriptedMessages& messages, const std::vector<Box>& expected) {
  const auto shown = Shown(messages);
  ASSERT_EQ(shown.size(), expected.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(ToUtf8(shown[i].text), ToUtf8(expected[i].text)) << "box " << i;
    EXPECT_EQ(ToUtf8(shown[i].caption), ToUtf8(expected[i].caption)) << "box " << i;
  }
}

using OpenPropertyDatabaseTest = GeneralTest;

TEST_F(OpenPropertyDatabaseTest, WithoutSettingsOpensTheFileInTheComponentsFolder) {
  platform.component.folder = u"/opt/quillmoor";
  EXPECT_TRUE(General::OpenPropertyDatabase());

  EXPECT_EQ(engine->Opened(), std::vector<Text>{u"/opt/quillmoor/property.mdb"});
  EXPECT_EQ(engine->openFlags, (std::vector<std::pair<bool, bool>>{{false, false}}));
  EXPECT_EQ(engine->workspaceIndexes, std::vector<int32_t>{0});
  EXPECT_TRUE(platform.files.looked.empty());  // no existence test
  EXPECT_TRUE(platform.messages.shown.empty());
  EXPECT_EQ(General::Module().sAppPath, u"/opt/quillmoor");
  EXPECT_EQ(General::Module().sDatabaseStatus,
            u"No networking enabled, using /opt/quillmoor/property.mdb");
  EXPECT_EQ(OpenDatabasePath(), u"/opt/quillmoor/property.mdb");
  EXPECT_NE(General::Module().objWorkspace, nullptr);
}

TEST_F(OpenPropertyDatabaseTest, JoinsWithThePlatformsSeparator) {
  platform.component.separator = u'\\';
  SetSetting("apppath", "C:\\Dorvanel");
  EXPECT_TRUE(General::OpenPropertyDatabase());
  EXPECT_EQ(engine->Opened(), std::vector<Text>{u"C:\\Dorvanel\\property.mdb"});
}

struct NetworkCase {
  const char* name;
  std::map<std::string, std::string> settings;
  std::map<Text, Kind> files;
  Text opened;
  Text account;
  std::vector<Box> boxes;
};

const Text kWarnNet =
    u"Unable to access \r\n/net/share/property.mdb\r\nReverting back to \r\n"
    u"/data/property.mdb";

class NetworkingTest : public GeneralTest, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(NetworkingTest, ChoosesTheFileAndKeepsTheAccount) {
  const NetworkCase& c = GetParam();
  SetSetting("apppath", "/data");
  for (const auto& [key, value] : c.settings) SetSetting(key, value);
  for (const auto& [path, kind] : c.files) platform.files.Add(path, kind);

  EXPECT_TRUE(General::OpenPropertyDatabase());
  EXPECT_EQ(engine->Opened(), std::vector<Text>{c.opened});
  EXPECT_EQ(ToUtf8(General::Module().sDatabaseStatus), ToUtf8(c.account));
  ExpectBoxes(platform.messages, c.boxes);
  EXPECT_TRUE(platform.files.Written().empty());  // nothing was reported
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkingTest,
    ::testing::Values(
        NetworkCase{"NetworkFileFound",
                    {{"Networkable", "1"}, {"DatabaseLocation", "/net/share/property.mdb"}},
                    {{u"/net/share/property.mdb", Kind::Ordinary}},
                    u"/net/share/property.mdb",
                    u"Networking enabled.  Attempting to use /net/share/property.mdb\r\n"
                    u"Database file found",
                    {}},
        NetworkCase{"LocationMissingLocalFound",
                    {{"Networkable", "-1"}},
                    {{u"/data/property.mdb", Kind::Ordinary}},
                    u"/data/property.mdb",
                    u"Networking enabled.  Attempting to use /data/property.mdb\r\n"
                    u"Database file found",
                    {}},
        NetworkCase{
            "NetworkFileMissing",
            {{"Networkable", "1"}, {"DatabaseLocation", "/net/share/property.mdb"}},
            {{u"/data/property.mdb", Kind::Ordinary}},
            u"/data/property.mdb",
            u"Networking enabled.  Attempting to use /net/share/property.mdb\r\n" + kWarnNet,
            {{kWarnNet, kQuillmoor}}},
        NetworkCase{
            "NetworkPathIsAFolder",
            {{"Networkable", "1"}, {"DatabaseLocation", "/net/share/property.mdb"}},
            {{u"/net/share/property.mdb", Kind::Folder}},
            u"/data/property.mdb",
            u"Networking enabled.  Attempting to use /net/share/property.mdb\r\n" + kWarnNet,
            {{kWarnNet, kQuillmoor}}},
        NetworkCase{
            "NetworkFileHidden",
            {{"Networkable", "1"}, {"DatabaseLocation", "/net/share/property.mdb"}},
            {{u"/net/share/property.mdb", Kind::Hidden}},
            u"/data/property.mdb",
            u"Networking enabled.  Attempting to use /net/share/property.mdb\r\n" + kWarnNet,
            {{kWarnNet, kQuillmoor}}},
        // An unreachable location counts as a missing file, not as a failure.
        NetworkCase{
            "NetworkPathRefused",
            {{"Networkable", "1"}, {"DatabaseLocation", "/net/share/property.mdb"}},
            {{u"/net/share/property.mdb", Kind::Refused}},
            u"/data/property.mdb",
            u"Networking enabled.  Attempting to use /net/share/property.mdb\r\n" + kWarnNet,
            {{kWarnNet, kQuillmoor}}},
        // The words the host writes read as -1 and 0.
        NetworkCase{"NetworkableTrueWord",
                    {{"Networkable", "True"}, {"DatabaseLocation", "/net/share/property.mdb"}},
                    {{u"/net/share/property.mdb", Kind::Ordinary}},
                    u"/net/share/property.mdb",
                    u"Networking enabled.  Attempting to use /net/share/property.mdb\r\n"
                    u"Database file found",
                    {}},
        NetworkCase{"NetworkableFalseWord",
                    {{"Networkable", "false"}, {"DatabaseLocation", "/net/share/property.mdb"}},
                    {},
                    u"/data/property.mdb",
                    u"No networking enabled, using /data/property.mdb",
                    {}},
        NetworkCase{"NetworkableZero",
                    {{"Networkable", "0"}, {"DatabaseLocation", "/net/share/property.mdb"}},
                    {},
                    u"/data/property.mdb",
                    u"No networking enabled, using /data/property.mdb",
                    {}}),
    [](const ::testing::TestParamInfo<NetworkCase>& param) { return param.param.name; });

TEST_F(OpenPropertyDatabaseTest, BothFilesMissingWarnsReportsAndShowsTheAccount) {
  SetSetting("apppath", "/data");
  SetSetting("Networkable", "1");
  SetSetting("DatabaseLocation", "/net/share/property.mdb");
  engine->FailOpen({3024, u"Could not find file '/data/property.mdb'.", data::kJetSource});

  EXPECT_FALSE(General::OpenPropertyDatabase());
  const Text account =
      u"Networking enabled.  Attempting to use /net/share/property.mdb\r\n" + kWarnNet;
  ExpectBoxes(platform.messages,
              {{kWarnNet, kQuillmoor},
               {GeneralErrors(u"3024 - Could not find file '/data/property.mdb'."), u"Start ADO"},
               {account, kQuillmoor}});
  EXPECT_EQ(engine->Opened(), std::vector<Text>{u"/data/property.mdb"});
  EXPECT_EQ(OpenDatabasePath(), u"");
  EXPECT_EQ(General::Module().objWorkspace, nullptr);
  ASSERT_EQ(platform.files.Written().count(u"/data/errDec08.log"), 1u);
}

TEST_F(OpenPropertyDatabaseTest, AFailedOpenKeepsTheEarlierDatabase) {
  SetSetting("apppath", "/data");
  ASSERT_TRUE(General::OpenPropertyDatabase());
  const auto earlier = General::Module().objDatabase;

  SetSetting("apppath", "/elsewhere");
  engine->FailOpen({3051, u"The file is already in use.", data::kJetSource});
  EXPECT_FALSE(General::OpenPropertyDatabase());
  EXPECT_EQ(General::Module().objDatabase, earlier);
  EXPECT_EQ(General::Module().sAppPath, u"/elsewhere");  // set even when the call fails
}

TEST_F(OpenPropertyDatabaseTest, NetworkableThatIsNoNumberOpensNothing) {
  SetSetting("apppath", "/data");
  SetSetting("Networkable", "yes");
  General::Module().sDatabaseStatus = u"the account of an earlier call";

  EXPECT_FALSE(General::OpenPropertyDatabase());
  EXPECT_TRUE(engine->Opened().empty());
  ExpectBoxes(platform.messages, {{GeneralErrors(u"13 - Type mismatch"), u"Start ADO"},
                                  {u"the account of an earlier call", kQuillmoor}});
}

// A data folder the system cannot name is reported as too long, naming the
// setting that holds it, before the engine is asked to open it.
TEST_F(OpenPropertyDatabaseTest, APathTooLongNamesItsSetting) {
  SetSetting("apppath", "/data");
  platform.files.tooLong[u"/data/property.mdb"] = u"the path is 5000 bytes long";

  EXPECT_FALSE(General::OpenPropertyDatabase());
  EXPECT_TRUE(engine->Opened().empty());
  ExpectBoxes(platform.messages,
              {{GeneralErrors(u"52 - The database path is too long: the path is 5000 bytes long. "
                              u"It comes from the setting \"apppath\" of section \"Settings\"."),
                u"Start ADO"},
               {u"No networking enabled, using /data/property.mdb", kQuillmoor}});
}

TEST_F(OpenPropertyDatabaseTest, AnEngineThatCannotBeCreatedIsReported) {
  platform.objects.Unregister(data::kDbEngineProgId);
  EXPECT_FALSE(General::OpenPropertyDatabase());
  ASSERT_EQ(platform.messages.shown.size(), 2u);
  EXPECT_EQ(platform.messages.shown[0].text,
            GeneralErrors(u"429 - ActiveX component can't create object"));
  EXPECT_EQ(platform.messages.shown[0].caption, u"Start ADO");
  EXPECT_EQ(platform.messages.shown[1].text, u"No networking enabled, using /app/property.mdb");
}

}  // namespace
}  // namespace qm::test
