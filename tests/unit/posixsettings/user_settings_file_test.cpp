/*
 * Tests the per-user settings file through real files in a temporary folder. Set is checked either
 * against the exact bytes on disk or by reading the entry back through a second UserSettingsFile,
 * so a value merely remembered by the writing object would not pass. Files that are damaged, or
 * that are no ordinary file, must raise an error on each call but warn once per object. The last
 * tests cover two processes writing together and how the path is chosen from the environment.
 */
#include "posix/user_settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/error.h"
#include "fixtures.h"

namespace qm::posix {
namespace {

using test::ReadFile;
using test::WriteFile;
using testing::Utf16LeFile;

// Mixes what a rewrite could lose: two comment styles, blanks around =, an empty value, and the
// same key under two applications.
const std::string kSample =
    "; Dorvanel settings of this user\n"
    "[Dorvanel\\Settings]\n"
    "apppath = /home/ann/dorvanel\n"
    "# the office share\n"
    "DatabaseLocation=\n"
    "\n"
    "[Other\\Settings]\n"
    "apppath=/elsewhere\n"
    "\n"
    "[Dorvanel\\Configure]\n"
    "ReportLogo=/home/ann/logo.bmp\n";

class UserSettingsFileTest : public ::testing::Test {
 protected:
  // Nothing creates this file beforehand, so a test that does not write it starts with a missing
  // file.
  std::string File() const { return folder.Path("settings.ini"); }
  test::TempFolder folder;
};

TEST_F(UserSettingsFileTest, ReadsEntriesByApplicationSectionAndKey) {
  WriteFile(File(), kSample);
  UserSettingsFile settings(File());
  EXPECT_EQ(settings.Get(u"Dorvanel", u"Settings", u"apppath", u"-"), u"/home/ann/dorvanel");
  // Application, section and key are matched without regard to letter case.
  EXPECT_EQ(settings.Get(u"DORVANEL", u"settings", u"APPPATH", u"-"), u"/home/ann/dorvanel");
  // An entry with nothing after = is present, so it gives an empty text and not the default.
  EXPECT_EQ(settings.Get(u"Dorvanel", u"Settings", u"DatabaseLocation", u"-"), u"");
  EXPECT_EQ(settings.Get(u"Other", u"Settings", u"apppath", u"-"), u"/elsewhere");
  EXPECT_EQ(settings.Get(u"Dorvanel", u"Configure", u"ReportLogo", u"-"), u"/home/ann/logo.bmp");
  // apppath exists under Settings only. A lookup stays within its own section and falls back to
  // the default.
  EXPECT_EQ(settings.Get(u"Dorvanel", u"Configure", u"apppath", u"-"), u"-");
  EXPECT_EQ(settings.Get(u"Dorvanel", u"Nowhere", u"apppath", u"-"), u"-");

  // A missing file, even in a missing folder, reads as one without entries and raises no error.
  UserSettingsFile missing(folder.Path("none/settings.ini"));
  EXPECT_EQ(missing.Get(u"Dorvanel", u"Settings", u"apppath", u"the default"), u"the default");
}

TEST_F(UserSettingsFileTest, WritesKeepEveryOtherLine) {
  WriteFile(File(), kSample);
  UserSettingsFile settings(File());
  // The existing line is replaced where it stands. It keeps the file's spelling of the key,
  // apppath, but loses the blanks around =.
  settings.Set(u"Dorvanel", u"Settings", u"APPPATH", u"/srv/new");
  // A new key goes after the last entry of its section, ahead of the blank line that separates it
  // from the next one.
  settings.Set(u"Dorvanel", u"Settings", u"Networkable", u"True");
  // A new section is added at the end of the file, with a blank line before it.
  settings.Set(u"Dorvanel", u"Reports", u"Last", u"Expenses");
  EXPECT_EQ(ReadFile(File()),
            "; Dorvanel settings of this user\n"
            "[Dorvanel\\Settings]\n"
            "apppath=/srv/new\n"
            "# the office share\n"
            "DatabaseLocation=\n"
            "Networkable=True\n"
            "\n"
            "[Other\\Settings]\n"
            "apppath=/elsewhere\n"
            "\n"
            "[Dorvanel\\Configure]\n"
            "ReportLogo=/home/ann/logo.bmp\n"
            "\n"
            "[Dorvanel\\Reports]\n"
            "Last=Expenses\n");
}

TEST_F(UserSettingsFileTest, AnyTextSurvivesAFreshReading) {
  // Each row would be misread if it were written raw: outer blanks would be trimmed, a line break
  // would split the entry, and a key with =, ; or [ would look like other syntax. The text with a
  // NUL is given its length, 3 + 1 + 4 + 1 = 9, because it would otherwise stop at the NUL.
  struct Case {
    Text key;
    Text value;
  } cases[] = {
      {u"plain", u"/home/ann/dorvanel"},
      {u"empty", u""},
      {u"blanks", u"  two at each end  "},
      {u"tab", u"\ttab\t"},
      {u"breaks", u"one\r\ntwo\nthree\r"},
      {u"backslashes", u"\\\\server\\share\\n"},
      {u"equals", u"a=b==c"},
      {u"comment-like", u"; not a comment"},
      {u"controls", Text(u"nul\0bell\a", 9)},
      {u"unicode", u"Gr\u00fcnwald \u20ac \U0001F600"},
      {u"key=with equals", u"x"},
      {u";key", u"y"},
      {u"[key", u"z"},
      {u" spaced key ", u"w"},
  };
  {
    // The writer goes out of scope before the entries are read, and a second object has to get
    // them from disk.
    UserSettingsFile settings(File());
    for (const Case& c : cases) settings.Set(u"Dorvanel", u"Settings", c.key, c.value);
  }
  UserSettingsFile again(File());
  for (const Case& c : cases)
    EXPECT_EQ(ToUtf8(again.Get(u"Dorvanel", u"Settings", c.key, u"<missing>")), ToUtf8(c.value))
        << ToUtf8(c.key);
  struct stat info {};
  ASSERT_EQ(::stat(File().c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "a user's settings are theirs alone";
}

TEST_F(UserSettingsFileTest, ReadsSeeAnotherWritersChange) {
  UserSettingsFile reader(File());
  UserSettingsFile writer(File());
  // This first read finds no file, so the reader must also notice when one appears later.
  EXPECT_EQ(reader.Get(u"Dorvanel", u"Settings", u"apppath", u"-"), u"-");
  writer.Set(u"Dorvanel", u"Settings", u"apppath", u"/a");
  EXPECT_EQ(reader.Get(u"Dorvanel", u"Settings", u"apppath", u"-"), u"/a");
  // "/b" is as long as "/a", so a reader that compared file sizes alone would miss this change.
  writer.Set(u"Dorvanel", u"Settings", u"apppath", u"/b");
  EXPECT_EQ(reader.Get(u"Dorvanel", u"Settings", u"apppath", u"-"), u"/b");
}

TEST_F(UserSettingsFileTest, ADamagedFileFailsAndIsNeverWritten) {
  const std::string good = "[Dorvanel\\Settings]\napppath=/home/ann\n";
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* expected;  // part of the message's "expected ..."
  } cases[] = {
      {"an entry before any section", "apppath=/home/ann\n" + good, 1, "section] line before"},
      {"a line without =", good + "apppath\n", 3, "expected key=value"},
      {"an unknown escape", good + "DatabaseLocation=C:\\data\n", 3, "escapes"},
      {"a backslash at the end", good + "x=abc\\\n", 3, "escapes"},
      {"a short hex escape", good + "x=\\x4\n", 3, "escapes"},
      {"a hex escape past ASCII", good + "x=\\x80\n", 3, "escapes"},
      {"a hex escape of no hex digits", good + "x=\\x4g\n", 3, "escapes"},
      {"an unclosed section", good + "[Dorvanel\\Configure\n", 3, "] at the end"},
      {"an empty key", good + "=value\n", 3, "a key before ="},
      {"a NUL", good + std::string("x=a\0b\n", 6), 3, "found a NUL byte"},
      {"a control character", good + "x=\x07\n", 3, "control character 7"},
      {"bytes that are not UTF-8", good + "x=Gr\xFCnwald\n", 3, "not UTF-8"},
      {"UTF-16 cut in a character", Utf16LeFile(u"[Dorvanel\\Settings]\r\n") + "x", 2,
       "middle of a character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(File(), c.text);
    UserSettingsFile settings(File());
    std::vector<std::string> warnings;
    settings.SetWarn([&](const std::string& message) { warnings.push_back(message); });
    const std::string where = File() + " is damaged at line " + std::to_string(c.line) + ": ";
    // The second read must fail just like the first: a failed reading may not leave an empty set
    // of entries that would then return the default.
    for (int read = 0; read < 2; ++read) {
      try {
        settings.Get(u"Dorvanel", u"Settings", u"apppath", u"-");
        // Reached only if Get returns, since a read that raises no error is itself the failure.
        ADD_FAILURE() << "a damaged file was read";
      } catch (const RunTimeError& error) {
        EXPECT_EQ(error.Number(), kSettingsFileError);
        EXPECT_NE(ToUtf8(error.Description()).find(where), std::string::npos)
            << ToUtf8(error.Description());
        EXPECT_NE(ToUtf8(error.Description()).find(c.expected), std::string::npos)
            << ToUtf8(error.Description());
      }
    }
    // Set must refuse as well, because rewriting a file it could not understand would lose the
    // user's lines. The comparison that follows proves the bytes are untouched.
    EXPECT_THROW(settings.Set(u"Dorvanel", u"Settings", u"apppath", u"/new"), RunTimeError);
    EXPECT_EQ(ReadFile(File()), c.text);
    // Two reads and one write have failed by now. The check is an ASSERT because the next line
    // needs an element to look at.
    ASSERT_EQ(warnings.size(), 1u) << "one warning, however often the file is read";
    EXPECT_NE(warnings[0].find(where), std::string::npos) << warnings[0];
  }
}

TEST_F(UserSettingsFileTest, ReadsAndKeepsEveryFormEditorsSave) {
  const std::u16string text = u"; mine\r\n[Dorvanel\\Settings]\r\napppath=/home/J\u00fcrgen\r\n";
  const std::u16string changed =
      u"; mine\r\n[Dorvanel\\Settings]\r\napppath=/home/M\u00fcller\r\nNetworkable=True\r\n";
  // Drops each CR, so one pair of texts serves both the CR LF and the LF cases.
  const auto lf = [](std::string bytes) {
    for (size_t at; (at = bytes.find('\r')) != std::string::npos;) bytes.erase(at, 1);
    return bytes;
  };
  // The whole file is compared, so the encoding, the byte order mark and the line ends must all
  // survive, and the added Networkable line must use the same line ends as the others.
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"UTF-16LE with a BOM, CR LF", Utf16LeFile(text), Utf16LeFile(changed)},
      {"UTF-8 with a BOM, CR LF", "\xEF\xBB\xBF" + ToUtf8(text), "\xEF\xBB\xBF" + ToUtf8(changed)},
      {"UTF-8 with a BOM, LF", "\xEF\xBB\xBF" + lf(ToUtf8(text)),
       "\xEF\xBB\xBF" + lf(ToUtf8(changed))},
      {"UTF-8, LF", lf(ToUtf8(text)), lf(ToUtf8(changed))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(File(), c.before);
    UserSettingsFile settings(File());
    EXPECT_EQ(settings.Get(u"Dorvanel", u"Settings", u"apppath", u"-"), u"/home/J\u00fcrgen");
    settings.Set(u"Dorvanel", u"Settings", u"apppath", u"/home/M\u00fcller");
    settings.Set(u"Dorvanel", u"Settings", u"Networkable", u"True");
    EXPECT_EQ(ReadFile(File()), c.after);
  }
}

TEST_F(UserSettingsFileTest, SomethingElseInTheFilesPlaceIsRefusedAtOnce) {
  testing::ForEachNotAFile(
      "settings.ini", [](const testing::NotAFileCase& c, const std::string& path) {
        // The time limit catches a call that blocks, as opening a FIFO can.
        const std::string report = testing::InChildWithin(10, [&] {
          UserSettingsFile settings(path);
          std::vector<std::string> warnings;
          settings.SetWarn([&](const std::string& message) { warnings.push_back(message); });
          std::string out;
          // Each failed read adds its error number and a blank, so two failures give "75 75 ", the
          // six characters checked below. A read that succeeded would add "read " instead.
          for (int read = 0; read < 2; ++read) {
            try {
              settings.Get(u"Dorvanel", u"Settings", u"apppath", u"-");
              out += "read ";
            } catch (const RunTimeError& error) {
              out += std::to_string(error.Number()) + " ";
            }
          }
          try {
            settings.Set(u"Dorvanel", u"Settings", u"apppath", u"/new");
            out += "written";
          } catch (const RunTimeError& error) {
            out += std::to_string(error.Number()) + " " + ToUtf8(error.Description());
          }
          for (const auto& warning : warnings) out += "\n" + warning;
          return out;
        });
        EXPECT_EQ(report.substr(0, 6), "75 75 ") << report;
        // A line break is added only in front of a warning, so a count of 1 means that three
        // failed calls gave one warning between them.
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
        EXPECT_NE(report.find("The settings file " + path + " is "), std::string::npos) << report;
        EXPECT_NE(report.find("the per-user settings file " + path + " is "), std::string::npos)
            << report;
        EXPECT_NE(report.find(c.described), std::string::npos) << report;
      });
}

// Keys with outer blanks survive a round trip in an earlier test, but section names have no such
// form and are refused, as is an empty key.
TEST_F(UserSettingsFileTest, RefusesSectionNamesAFileCannotHold) {
  UserSettingsFile settings(File());
  for (const Text& section : {Text(u"two\nlines"), Text(u" Settings"), Text(u"Settings ")})
    EXPECT_THROW(settings.Set(u"Dorvanel", section, u"apppath", u"x"), RunTimeError);
  EXPECT_THROW(settings.Set(u"Dorvanel", u"Settings", u"", u"x"), RunTimeError);
  // The refused calls must leave nothing behind, not even a section line without entries.
  EXPECT_EQ(ReadFile(File()), "");
}

TEST_F(UserSettingsFileTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 50;
  const auto writer = [&](const std::string& prefix) {
    // The prefix is captured by value because the job runs after this call has returned, when the
    // parameter no longer exists.
    return [&, prefix] {
      UserSettingsFile settings(File());
      for (int i = 0; i < kWrites; ++i) {
        const Text key = FromUtf8(prefix + std::to_string(i));
        // Both processes add to the same section. A Set that worked from an outdated reading would
        // drop the other's newest key when it writes.
        settings.Set(u"Dorvanel", u"Race", key, key);
      }
      return std::string("done");
    };
  };
  EXPECT_EQ(testing::InChildren({writer("first-"), writer("second-")}),
            (std::vector<std::string>{"done", "done"}));
  UserSettingsFile settings(File());
  for (const std::string prefix : {"first-", "second-"})
    for (int i = 0; i < kWrites; ++i) {
      const Text key = FromUtf8(prefix + std::to_string(i));
      // Each value equals its key, so an entry that was lost or mixed up with another is named in
      // the failure.
      EXPECT_EQ(ToUtf8(settings.Get(u"Dorvanel", u"Race", key, u"<lost>")), ToUtf8(key));
    }
}

TEST(UserSettingsPath, ComesFromTheEnvironment) {
  using Env = std::optional<std::string>;
  // The rows go down in priority: the program's own variable, then XDG_CONFIG_HOME, then .config
  // under HOME. An empty variable counts as unset, and the program's own variable is the whole
  // path, with nothing appended.
  struct Case {
    Env own;
    Env xdg;
    Env home;
    std::string expected;
  } cases[] = {
      {"/tmp/mine.ini", "/xdg", "/home/ann", "/tmp/mine.ini"},
      {"", "/xdg", "/home/ann", "/xdg/dorvanel/settings.ini"},
      {std::nullopt, "/xdg", "/home/ann", "/xdg/dorvanel/settings.ini"},
      {std::nullopt, "", "/home/ann", "/home/ann/.config/dorvanel/settings.ini"},
      // A relative folder is not a configuration folder.
      {std::nullopt, "relative", "/home/ann", "/home/ann/.config/dorvanel/settings.ini"},
      {std::nullopt, std::nullopt, "/home/bob", "/home/bob/.config/dorvanel/settings.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // All three are set for each row, so the environment of whoever runs the tests cannot change
    // the result.
    test::ScopedEnv own("QUILLMOOR_USER_SETTINGS", c.own);
    test::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(UserSettingsPath(), c.expected);
  }
}

}  // namespace
}  // namespace qm::posix
