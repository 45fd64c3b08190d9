/*
 * Installs the POSIX platform and checks that the current platform's pointers lead to the parts of
 * the one object the installer returns. The two settings paths come from environment variables, so
 * these are set before the installer runs. The platform found at the start is kept and put back at
 * the end, because the current platform is shared by the whole process.
 */
#include "posix/posix_platform.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "environment_test.h"

namespace qm::posix {
namespace {

TEST(PosixPlatformTest, InstallsEveryPartOnce) {
  const auto folder = std::filesystem::temp_directory_path();
  ScopedEnvironment environment;
  environment.Set("QUILLMOOR_MACHINE_SETTINGS", (folder / "qm-machine.reg").string());
  environment.Set("QUILLMOOR_USER_SETTINGS", (folder / "qm-user.ini").string());
  const platform::Platform previous = platform::Current();

  PosixPlatform& installed = InstallPosixPlatform();
  const platform::Platform& current = platform::Current();
  EXPECT_EQ(current.registry, &installed.registry);
  EXPECT_EQ(current.userSettings, &installed.userSettings);
  EXPECT_EQ(current.files, &installed.files);
  EXPECT_EQ(current.messages, &installed.messages);
  EXPECT_EQ(current.clock, &installed.clock);
  EXPECT_EQ(current.locale, &installed.locale);
  EXPECT_EQ(current.events, &EventPumpInstance());
  EXPECT_EQ(current.component, &installed.component);
  EXPECT_EQ(current.codec, &installed.codec);
  EXPECT_EQ(current.objects, &installed.objects);
  EXPECT_EQ(installed.registry.Path(), (folder / "qm-machine.reg").string());
  EXPECT_EQ(installed.userSettings.Path(), (folder / "qm-user.ini").string());
  EXPECT_EQ(platform::JoinPath(u"/data", u"property.mdb"), u"/data/property.mdb");

  // A second call must answer the same object, or pointers taken after the first call would lead
  // to parts no longer in use.
  EXPECT_EQ(&InstallPosixPlatform(), &installed);
  platform::Install(previous);
}

}  // namespace
}  // namespace qm::posix
