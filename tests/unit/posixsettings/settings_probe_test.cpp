// The settings probe over the real files: the machine-wide file when the
// user may write it, the per-user file otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core/oledate.h"
#include "doubles/test_platform.h"
#include "fixtures.h"
#include "posix/registry_file.h"
#include "posix/user_settings_file.h"
#include "settings/registry.h"

namespace qm::posix {
namespace {

// Puts a real RegistryFile and UserSettingsFile behind the static Registry calls. A test builds
// both files, hands them to Use, then reads through Registry as the program does.
class SettingsProbeTest : public ::testing::Test {
 protected:
  // The location is static and outlives a test, so it is zeroed before and after each one.
  // Otherwise the file chosen in one test would still be in force in the next.
  void SetUp() override { Registry::iSettingsLocation() = 0; }
  void TearDown() override {
    Registry::iSettingsLocation() = 0;
    // previous_ starts as the current platform, so this also works for a test that never called
    // Use.
    platform::Install(previous_);
  }

  // Only addresses are stored in the platform, so both objects must stay alive for as long as
  // settings are read through it.
  void Use(RegistryFile& registry, UserSettingsFile& settings) {
    // Starting from the current parts replaces just the two files and keeps the rest, such as the
    // clock that p supplies.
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
  // Nobody, root included, can create a folder under /proc, so the write fails whoever runs the
  // tests.
  RegistryFile registry("/proc/self/nonexistent/dorvanel/registry.reg");
  UserSettingsFile settings(folder.Path("settings.ini"));
  Use(registry, settings);

  EXPECT_FALSE(Registry::MachineSettingsWritable());
  EXPECT_EQ(Registry::ReadSetting(u"Settings", u"apppath", u"-"), u"/home/ann");
  EXPECT_EQ(Registry::ReadSetting(u"Settings", u"Networkable", u"False"), u"False");
}

// What the host sees of a machine file that is damaged or no file at all:
// the probe fails, so settings come from the user's file, and the machine
// file is named once on standard error and left as it is.
TEST_F(SettingsProbeTest, AMachineFileThatCannotBeUsedSendsReadsToTheUserFile) {
  const std::string damaged = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Settings]\n";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* warned;
  } cases[] = {
      {"no header", [&](const std::string& path) { test::WriteFile(path, damaged); },
       "is damaged at line 1: expected REGEDIT4"},
      {"a FIFO",
       [](const std::string& path) { testing::MakeNotAFile(testing::NotAFile::Fifo, path); },
       "is a named pipe (FIFO), not an ordinary file"},
  };
  test::WriteFile(folder.Path("settings.ini"), "[Dorvanel\\Settings]\napppath=/home/ann\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempFolder place;
    const std::string machine = place.Path("registry.reg");
    c.make(machine);
    // Opening a FIFO can block until another process opens its other end. The time limit turns
    // such a hang into a failed test.
    const std::string report = testing::InChildWithin(10, [&] {
      RegistryFile registry(machine);
      std::string warnings;
      registry.SetWarn([&](const std::string& message) { warnings += message + "\n"; });
      UserSettingsFile settings(folder.Path("settings.ini"));
      Use(registry, settings);
      const Text first = Registry::ReadSetting(u"Settings", u"apppath", u"-");
      const Text second = Registry::ReadSetting(u"Settings", u"apppath", u"-");
      return ToUtf8(first) + " " + ToUtf8(second) + "\n" + warnings;
    });
    EXPECT_EQ(report.substr(0, report.find('\n')), "/home/ann /home/ann");
    // One line break ends the line of values and one ends the warning, so a count of 2 means that
    // the second read added no further warning.
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2) << report;
    EXPECT_NE(report.find(machine + " " + c.warned), std::string::npos) << report;
  }
}

TEST_F(SettingsProbeTest, AWritableMachineFileIsTheOnlySource) {
  const std::string machine = folder.Path("etc/registry.reg");
  test::WriteFile(folder.Path("settings.ini"), "[Dorvanel\\Settings]\nNetworkable=True\n");
  RegistryFile registry(machine);
  UserSettingsFile settings(folder.Path("settings.ini"));
  Use(registry, settings);
  // The probe writes the current time into the machine file, so a fixed clock makes the file's
  // bytes predictable: day first, two-digit year.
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
  // The user's file says Networkable=True, yet the default comes back: a key absent from a
  // writable machine file is not looked up in the user's file.
  EXPECT_EQ(Registry::ReadSetting(u"Settings", u"Networkable", u"False"), u"False");
}

}  // namespace
}  // namespace qm::posix
