/*
 * Checks that the component reports the directory of the running executable, resolved through
 * /proc/self/exe, with a slash as separator, and that a folder set by the host replaces it and
 * comes back unchanged.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "posix/component_posix.h"

namespace qm::posix {
namespace {

TEST(PosixComponentTest, TheFolderHoldsTheProgramTheCoreIsLinkedInto) {
  // The core is linked statically into this test program.
  const auto program = std::filesystem::read_symlink("/proc/self/exe");
  PosixComponent component;
  EXPECT_EQ(component.Folder(), FromUtf8(program.parent_path().string()));
  EXPECT_EQ(component.PathSeparator(), u'/');
}

TEST(PosixComponentTest, TheHostMayNameTheFolder) {
  PosixComponent component;
  component.SetFolder(u"/srv/dorvanel");
  EXPECT_EQ(component.Folder(), u"/srv/dorvanel");
}

}  // namespace
}  // namespace qm::posix
