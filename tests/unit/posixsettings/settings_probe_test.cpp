// The settings probe over the real files: the machine-wide file when the
// user may write it, the per-user file otherwise.
#include <gtest/gtest.h>

#include <string>

#include "core/oledate.h"
#include "doubles/test_platform.h"
#include "fixtures.h"
#include "posix/registry_file.h"
#include "posix/user_settings_file.h"
#include "settings/registry.h"

namespace qm::posix {
namespace {

class SettingsProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { Registry::iSettingsLocation() = 0; }
  void TearDown() override {
    Registry::iSettingsLocation() = 0;
    platform::Install(previous_);
  }

  void Use(RegistryFile& registry, UserSettingsFile& settings) {
    platform::Platform parts = platform::Current();
    parts.registry = &registry;
    parts.userSettings = &settings;
    previous_ = platform::Install(parts);
  }

  test::TestPlatform p;
  test::TempFolder folder;
  platform::Platform previous_ = platform::Current();
};

TEST_F(SettingsProbeTest, AMachineFileThatCannotBeWrittenSendsReadsToTheUserFile) {
  test::WriteFile(folder.Path("settings.ini"), "[Dorvanel\\Settings]\napppath=/home/ann\n");
  RegistryFile registry("/proc/self/nonexistent/dorvanel/registry.reg");
  UserSettingsFile settings(folder.Path("settings.ini"));
  Use(registry, settings);

  EXPECT_FALSE(Registry::MachineSettingsWritable());
  EXPECT_EQ(Registry::ReadSetting(u"Settings", u"apppath", u"-"), u"/home/ann");
  EXPECT_EQ(Registry::ReadSetting(u"Settings", u"Networkable", u"False"), u"False");
}

TEST_F(SettingsProbeTest, AWritableMachineFileIsTheOnlySource) {
  const std::string machine = folder.Path("etc/registry.reg");
  test::WriteFile(folder.Path("settings.ini"), "[Dorvanel\\Settings]\nNetworkable=True\n");
  RegistryFile registry(machine);
  UserSettingsFile settings(folder.Path("settings.ini"));
  Use(registry, settings);
  p.clock.now = OleDateFromParts({2026, 12, 22, 16, 5, 9});

  EXPECT_TRUE(Registry::MachineSettingsWritable());
  EXPECT_EQ(test::ReadFile(machine),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Test]\n"
            "\"Test\"=\"22/12/26 16:05:09\"\n");

  // An administrator adds the settings; the running component sees them.
  std::string text = test::ReadFile(machine);
  text += "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Settings]\n\"apppath\"=\"/srv/dorvanel\"\n";
  test::WriteFile(machine, text);
  EXPECT_EQ(Registry::ReadSetting(u"Settings", u"apppath", u"-"), u"/srv/dorvanel");
  EXPECT_EQ(Registry::ReadSetting(u"Settings", u"Networkable", u"False"), u"False");
}

}  // namespace
}  // namespace qm::posix
