/*
 * Exercises file classification and appending against real files in a temporary directory that is
 * created for each test and removed afterwards. Classification has three outcomes: true for a
 * visible regular file, false for other kinds of entry and missing names, and a RunTimeError for
 * paths the system cannot process. Appending must keep bytes exactly, create a file with the usual
 * permissions, and name the path when it fails.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/error.h"
#include "posix/file_system_posix.h"

namespace qm::posix {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qm-files-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so the pattern holds the real directory
    // name only after this call and is copied to folder_ then.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  Text PathOf(const std::string& name) const { return FromUtf8((folder_ / name).string()); }
  // Replaces earlier content. A folder within the name must already exist, because ofstream
  // creates none; hence .config is made before .config/inside.
  void MakeFile(const std::string& name, const std::string& content = "x") const {
    std::ofstream(folder_ / name) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

  fs::path folder_;
  PosixFileSystem files_;
};

TEST_F(PosixFileSystemTest, OnlyVisibleRegularFilesAreOrdinary) {
  MakeFile("property.mdb");
  MakeFile(".hidden");
  fs::create_directory(folder_ / "folder.mdb");
  fs::create_directory(folder_ / ".config");
  MakeFile(".config/inside");
  ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink(folder_ / "property.mdb", folder_ / "link.mdb");

  struct Case {
    Text path;
    bool ordinary;
  } const cases[] = {
      {PathOf("property.mdb"), true},
      {PathOf("link.mdb"), true},  // a link to a file is the file
      {PathOf(".hidden"), false},
      {PathOf("folder.mdb"), false},
      {PathOf("pipe"), false},
      {u"/dev/null", false},
      {PathOf("missing.mdb"), false},
      {PathOf("property.mdb/below"), false},  // a file is no folder
      {PathOf(".config/inside"), true},       // only the name itself hides a file
      {u"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(files_.IsOrdinaryFile(c.path), c.ordinary) << ToUtf8(c.path);
}

TEST_F(PosixFileSystemTest, PathsTheSystemRefusesAreErrors) {
  fs::create_symlink(folder_ / "loop", folder_ / "loop");
  const Text cases[] = {
      PathOf("loop"),                             // a link that names itself
      PathOf(std::string(5000, 'a')),             // longer than any path
      PathOf("property.mdb") + u'\0' + u"other",  // a NUL would cut the name
  };
  for (const auto& path : cases) {
    // Success is a nonfatal failure here, so the remaining paths are still tried.
    try {
      files_.IsOrdinaryFile(path);
      ADD_FAILURE() << "accepted " << ToUtf8(path).substr(0, 80);
    } catch (const RunTimeError& error) {
      EXPECT_TRUE(error.Number() == 52 || error.Number() == 75) << error.Number();
    }
  }
}

TEST_F(PosixFileSystemTest, AppendCreatesThenExtends) {
  // The umask decides the mode of a new file: 0666 without the bits of 022 leaves 0644, the
  // permissions expected below. It belongs to the whole process, so the old one is put back at the
  // end.
  const mode_t previous = ::umask(022);
  files_.AppendBytes(PathOf("errDec08.log"), "first\r\n");
  // The explicit length 8 carries the bytes past the embedded NUL, where a plain literal would
  // stop. With the 7 bytes of the first entry the file holds 15.
  files_.AppendBytes(PathOf("errDec08.log"), std::string("sec\0nd\r\n", 8));
  EXPECT_EQ(Read("errDec08.log"), std::string("first\r\nsec\0nd\r\n", 15));
  EXPECT_EQ(fs::status(folder_ / "errDec08.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  ::umask(previous);
}

TEST_F(PosixFileSystemTest, AppendFailureNamesThePath) {
  // The last path is the test folder itself with a trailing slash, which cannot be opened as a
  // file.
  const Text cases[] = {u"/proc/nonexistent/x", PathOf("no-folder/errDec08.log"), PathOf("")};
  for (const auto& path : cases) {
    try {
      files_.AppendBytes(path, "entry\r\n");
      ADD_FAILURE() << "wrote to " << ToUtf8(path);
    } catch (const RunTimeError& error) {
      EXPECT_NE(error.Description().find(path), Text::npos) << ToUtf8(error.Description());
    }
  }
  // A failed append must not have created the missing parent folder.
  EXPECT_FALSE(fs::exists(folder_ / "no-folder"));
}

}  // namespace
}  // namespace qm::posix
