// Paths longer than the system allows are told apart from paths that merely
// do not exist, and the message says which part is too long.
#include <gtest/gtest.h>

#include <string>

#include "doubles/temp_folder.h"
#include "posix/file_system_posix.h"

namespace qm::posix {
namespace {

TEST(PathTooLong, SaysWhichPartTheSystemRefuses) {
  test::TempFolder folder;
  const std::string base = folder.Path();
  std::string deep = base;
  while (deep.size() < 5000) deep += "/folder";
  struct Case {
    const char* what;
    std::string path;
    const char* said;  // part of the answer; empty for a path the system can name
  } cases[] = {
      {"an existing folder", base, ""},
      {"a missing file", base + "/missing/property.mdb", ""},
      {"a name of 255 bytes", base + "/" + std::string(255, 'n'), ""},
      {"a name of 256 bytes", base + "/" + std::string(256, 'n') + "/property.mdb",
       "in it is 256 bytes long, and the system allows 255 for one name"},
      {"a name of multi-byte letters", base + "/" + std::string(300, 'a') + "\xC3\xBC",
       "the name \"aaaaaaaaaaaaaaaaaaaaaaaa...\" in it is 302 bytes long"},
      {"a path of 5000 bytes", deep, "bytes long, and the system allows 4095"},
  };
  PosixFileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string said = ToUtf8(files.PathTooLong(FromUtf8(c.path)));
    if (std::string(c.said).empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
  }
}

}  // namespace
}  // namespace qm::posix
