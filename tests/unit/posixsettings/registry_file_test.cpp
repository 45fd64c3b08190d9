/*
 * Tests a registry kept in a text file and driven through calls shaped like the Windows registry
 * functions: open or create a key, query or set a value, close the key. A typical test writes a
 * file into a fresh folder, works on it through a RegistryFile and compares the answers or the
 * file's exact bytes. QueryAt and Store wrap the order of open, act and close, while TextOf and Sz
 * make string data easy to compare. Later tests bring in damage, other encodings, links, a second
 * writer and missing rights.
 */
#include "posix/registry_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "fixtures.h"

namespace qm::posix {
namespace {

using platform::kHkeyCurrentUser;
using platform::kHkeyLocalMachine;
using platform::RegKey;
using test::ReadFile;
using test::WriteFile;
using testing::Utf16LeFile;

// The access asked for when a test only reads. A user who may not write the file still gets a key
// with it, where kKeyReadWriteAccess is refused.
constexpr uint32_t kKeyRead = 0x20019;

// Holds one example of each form the reader must know: comments, escaped quotes and backslashes,
// the default value @, a dword, and hex data with and without a type, wrapped or empty. Tests
// compare the file byte for byte after a write, so a change here must be repeated in the text
// WritesKeepEveryOtherLine expects.
const std::string kSample =
    "REGEDIT4\n"
    "\n"
    "; machine-wide settings of Dorvanel\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Settings]\n"
    "\"apppath\"=\"/srv/dorvanel\"\n"
    "\"Networkable\"=dword:00000001\n"
    "; the database on the file server\n"
    "\"DatabaseLocation\"=\"\\\\\\\\server\\\\share\\\\property.mdb\"\n"
    "\"quoted\"=\"say \\\"hi\\\"\"\n"
    "@=\"default value\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n"
    "\"path\"=hex(2):25,48,4f,4d,45,25,00\n"
    "\"blob\"=hex:01,02,\\\n"
    "  03,ff\n"
    "\"empty\"=hex:\n"
    "\"multi\"=hex(7):61,00,62,00,00,00\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Dorvanel]\n"
    "\"apppath\"=\"/home/ann\"\n";

// The result starts at -1, which is neither success nor one of the error codes the tests expect.
// When the key does not open, type and data keep their empty defaults.
struct Read {
  int32_t result = -1;
  uint32_t type = 0;
  std::string data;
};

// Opens the key, queries one value and closes the key again. The first error ends up in result, so
// a caller cannot tell from it alone whether the key or the value was missing.
Read QueryAt(RegistryFile& registry, RegKey root, const std::string& path,
             const std::string& name) {
  Read read;
  RegKey key = 0;
  read.result = registry.OpenKeyEx(root, path, 0, kKeyRead, &key);
  if (read.result != 0) return read;
  uint8_t buffer[512];
  // Goes in as the buffer's capacity and comes back as the number of bytes stored. A value over
  // 512 bytes would come back as kErrorMoreData, so test data has to stay below that.
  uint32_t size = sizeof buffer;
  read.result = registry.QueryValueEx(key, name, &read.type, buffer, &size);
  if (read.result == 0) read.data.assign(reinterpret_cast<char*>(buffer), size);
  EXPECT_EQ(registry.CloseKey(key), 0);
  return read;
}

// An error becomes text such as "<error 2>", so a failed read shows its code in the comparison and
// cannot pass for an empty value.
std::string TextOf(const Read& read) {
  return read.result == 0 ? read.data : "<error " + std::to_string(read.result) + ">";
}

// Creates the key if it is missing, sets one value and closes the key. The data goes in byte for
// byte, so callers storing a string add its NUL themselves, usually with Sz.
int32_t Store(RegistryFile& registry, RegKey root, const std::string& path, const std::string& name,
              uint32_t type, const std::string& data) {
  RegKey key = 0;
  // Any code but 0 is a failure; no key was opened then, so there is nothing to close.
  if (const int32_t created = registry.CreateKey(root, path, &key)) return created;
  const int32_t stored =
      registry.SetValueEx(key, name, type, reinterpret_cast<const uint8_t*>(data.data()),
                          static_cast<uint32_t>(data.size()));
  // The outcome of the write is kept first, so the key is closed after a failed write as well and
  // the caller still sees why it failed.
  registry.CloseKey(key);
  return stored;
}

// Builds the NUL with a length, because appending the literal "\0" would stop at its first
// character and add nothing.
std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

// File() only names a path in the test's own folder. The file does not exist until a test writes
// it or a store creates it, and several tests rely on that.
class RegistryFileTest : public ::testing::Test {
 protected:
  std::string File() const { return folder.Path("registry.reg"); }
  test::TempFolder folder;
};

TEST_F(RegistryFileTest, ReadsEveryValueForm) {
  WriteFile(File(), kSample);
  RegistryFile registry(File());
  const std::string settings = "SOFTWARE\\Dorvanel\\Settings";
  // Expected data is what a query returns, not what the file shows. A string gains a NUL the file
  // does not spell out, and dword:00000001 becomes the bytes 01 00 00 00, lowest first. An empty
  // name asks for the @ value, and keys and names match in any letter case, even with a backslash
  // at the end of the path. The hex(2) bytes 25,48,4f,4d,45,25,00 spell %HOME% and its NUL.
  struct Case {
    RegKey root;
    std::string path;
    std::string name;
    uint32_t type;
    std::string data;
  } cases[] = {
      {kHkeyLocalMachine, settings, "apppath", platform::kRegSz, Sz("/srv/dorvanel")},
      {kHkeyLocalMachine, settings, "Networkable", platform::kRegDword, std::string("\1\0\0\0", 4)},
      {kHkeyLocalMachine, settings, "DatabaseLocation", platform::kRegSz,
       Sz("\\\\server\\share\\property.mdb")},
      {kHkeyLocalMachine, settings, "quoted", platform::kRegSz, Sz("say \"hi\"")},
      {kHkeyLocalMachine, settings, "", platform::kRegSz, Sz("default value")},
      {kHkeyLocalMachine, "software\\DORVANEL\\settings\\", "APPPATH", platform::kRegSz,
       Sz("/srv/dorvanel")},
      {kHkeyLocalMachine, "SOFTWARE\\Other", "path", platform::kRegExpandSz, Sz("%HOME%")},
      {kHkeyLocalMachine, "SOFTWARE\\Other", "blob", platform::kRegBinary, "\x01\x02\x03\xff"},
      {kHkeyLocalMachine, "SOFTWARE\\Other", "empty", platform::kRegBinary, ""},
      {kHkeyLocalMachine, "SOFTWARE\\Other", "multi", 7, std::string("a\0b\0\0\0", 6)},
      {kHkeyCurrentUser, "Software\\Dorvanel", "apppath", platform::kRegSz, Sz("/home/ann")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.name);
    const Read read = QueryAt(registry, c.root, c.path, c.name);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.type, c.type);
    EXPECT_EQ(read.data, c.data);
  }

  // A missing value and a missing key give the same error. The third query uses a path that exists
  // only under the other root, so it shows that the roots are kept apart.
  EXPECT_EQ(QueryAt(registry, kHkeyLocalMachine, settings, "missing").result,
            platform::kErrorFileNotFound);
  EXPECT_EQ(QueryAt(registry, kHkeyLocalMachine, "SOFTWARE\\Nobody", "x").result,
            platform::kErrorFileNotFound);
  EXPECT_EQ(QueryAt(registry, kHkeyCurrentUser, settings, "apppath").result,
            platform::kErrorFileNotFound);
  // A key above a section exists although no section names it.
  RegKey key = 0;
  EXPECT_EQ(registry.OpenKeyEx(kHkeyLocalMachine, "SOFTWARE", 0, kKeyRead, &key), 0);
  EXPECT_EQ(registry.CloseKey(key), 0);
  // The first close ended the handle, so closing the same number again must be refused.
  EXPECT_EQ(registry.CloseKey(key), platform::kErrorInvalidHandle);
}

TEST_F(RegistryFileTest, QueryAnswersTheSizeAsTheSystemDoes) {
  WriteFile(File(), kSample);
  RegistryFile registry(File());
  RegKey key = 0;
  ASSERT_EQ(
      registry.OpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Settings", 0, kKeyRead, &key), 0);
  uint8_t buffer[14];
  uint32_t type = 0;
  // Three bytes cannot hold the 14 of the value. The call fails, yet size must come back as 14 so
  // that the caller knows how much room to make.
  uint32_t size = 3;
  EXPECT_EQ(registry.QueryValueEx(key, "apppath", &type, buffer, &size), platform::kErrorMoreData);
  EXPECT_EQ(size, 14u);  // "/srv/dorvanel" and its NUL
  // Without a buffer the call only asks for type and size, and it succeeds although the size
  // passed in is 0.
  size = 0;
  EXPECT_EQ(registry.QueryValueEx(key, "apppath", &type, nullptr, &size), 0);
  EXPECT_EQ(size, 14u);
  EXPECT_EQ(type, platform::kRegSz);
  // Room for exactly the value is enough; a comparison that demanded one byte more would fail
  // here.
  size = 14;
  EXPECT_EQ(registry.QueryValueEx(key, "apppath", &type, buffer, &size), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), Sz("/srv/dorvanel"));
  registry.CloseKey(key);
}

// Makes three kinds of write: replacing a value, adding one to a section that exists, and adding a
// new section. Comments, blank lines, wrapped hex data and the order of lines must stay as they
// were.
TEST_F(RegistryFileTest, WritesKeepEveryOtherLine) {
  for (const std::string lineEnd : {"\n", "\r\n"}) {
    SCOPED_TRACE(lineEnd == "\n" ? "LF" : "CR LF");
    // Turns each LF into the line end under test, so one sample and one expected text serve both
    // rounds. With CR LF, the new lines must take over the file's line end too.
    const auto withEnds = [&](std::string text) {
      std::string out;
      for (char c : text) out += c == '\n' ? lineEnd : std::string(1, c);
      return out;
    };
    WriteFile(File(), withEnds(kSample));
    RegistryFile registry(File());
    const std::string settings = "SOFTWARE\\Dorvanel\\Settings";
    // The name is given in capitals but the file keeps its own spelling, "apppath", and only the
    // text after the equals sign changes.
    EXPECT_EQ(
        Store(registry, kHkeyLocalMachine, settings, "APPPATH", platform::kRegSz, Sz("/srv/new")),
        0);
    // The bytes 00 10 00 00, lowest first, are the number 0x1000, which the file spells
    // dword:00001000.
    EXPECT_EQ(Store(registry, kHkeyLocalMachine, settings, "count", platform::kRegDword,
                    std::string("\x00\x10\x00\x00", 4)),
              0);
    EXPECT_EQ(Store(registry, kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Configure", "ReportLogo",
                    platform::kRegSz, Sz("/srv/logo.bmp")),
              0);

    // The new count stands after the last value of its section and before the blank line that ends
    // it. The new section goes to the end of the file, set off by a blank line of its own.
    const std::string expected =
        "REGEDIT4\n"
        "\n"
        "; machine-wide settings of Dorvanel\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Settings]\n"
        "\"apppath\"=\"/srv/new\"\n"
        "\"Networkable\"=dword:00000001\n"
        "; the database on the file server\n"
        "\"DatabaseLocation\"=\"\\\\\\\\server\\\\share\\\\property.mdb\"\n"
        "\"quoted\"=\"say \\\"hi\\\"\"\n"
        "@=\"default value\"\n"
        "\"count\"=dword:00001000\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n"
        "\"path\"=hex(2):25,48,4f,4d,45,25,00\n"
        "\"blob\"=hex:01,02,\\\n"
        "  03,ff\n"
        "\"empty\"=hex:\n"
        "\"multi\"=hex(7):61,00,62,00,00,00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Dorvanel]\n"
        "\"apppath\"=\"/home/ann\"\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Configure]\n"
        "\"ReportLogo\"=\"/srv/logo.bmp\"\n";
    EXPECT_EQ(ReadFile(File()), withEnds(expected));
  }
}

TEST_F(RegistryFileTest, EveryValueSurvivesAFreshReading) {
  // The products run past 255 and wrap: 37 times 7 is 259, which is stored as 3. The data
  // therefore mixes low and high bytes, NUL among them, and is long enough to be wrapped over
  // several lines.
  const std::string longBinary = [] {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>(i * 7));
    return bytes;
  }();
  // Data must return exactly, even where it does not fit its type. A string without a NUL must not
  // gain one, an empty string stays at zero bytes and a dword of two bytes is not padded to four.
  // The type 0x1234 has no name here and must survive as a number.
  struct Case {
    std::string name;
    uint32_t type;
    std::string data;
  } cases[] = {
      {"plain", platform::kRegSz, Sz("/srv/dorvanel")},
      {"", platform::kRegSz, Sz("the default value")},
      {"quote\"and\\backslash", platform::kRegSz, Sz("C:\\Program Files\\\"x\"")},
      {"line breaks", platform::kRegSz, Sz("one\r\ntwo\nthree")},
      {"control characters", platform::kRegSz, Sz("bell\a escape\x1b tab\t")},
      {"no NUL", platform::kRegSz, "abc"},
      {"inner NUL", platform::kRegSz, std::string("a\0b\0", 4)},
      {"empty", platform::kRegSz, ""},
      {"ANSI", platform::kRegSz, Sz("Gr\xC3\xBCnwald")},
      {"dword", platform::kRegDword, std::string("\xFF\xFF\xFF\xFF", 4)},
      {"short dword", platform::kRegDword, std::string("\x01\x02", 2)},
      {"long binary", platform::kRegBinary, longBinary},
      {"typed", 0x1234, "\x01"},
  };
  {
    // The writing object ends with this block, so the reads below go through a new one that has to
    // parse what was saved.
    RegistryFile registry(File());
    for (const Case& c : cases)
      EXPECT_EQ(
          Store(registry, kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Kinds", c.name, c.type, c.data),
          0)
          << c.name;
  }
  const std::string text = ReadFile(File());
  // The wrapped form is a comma, a backslash, the line end and two spaces, the same as for blob in
  // kSample.
  EXPECT_NE(text.find(",\\\n  "), std::string::npos) << "long hex data is wrapped";

  RegistryFile again(File());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = QueryAt(again, kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Kinds", c.name);
    EXPECT_EQ(read.result, 0);
    EXPECT_EQ(read.type, c.type);
    EXPECT_EQ(read.data, c.data);
  }
}

TEST_F(RegistryFileTest, ANewFileStartsWithItsSignatureInFoldersMadeForIt) {
  // Neither etc nor dorvanel exists yet, so the first store has to make both folders before it can
  // save the file.
  const std::string path = folder.Path("etc/dorvanel/registry.reg");
  RegistryFile registry(path);
  EXPECT_EQ(Store(registry, kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Test", "Test", platform::kRegSz,
                  Sz("04/03/26 05:06:07")),
            0);
  EXPECT_EQ(ReadFile(path),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Test]\n"
            "\"Test\"=\"04/03/26 05:06:07\"\n");
  // The mask 0777 leaves only the permission bits, since st_mode also holds the kind of file.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "every user reads the machine-wide settings";
  // Nothing but the file and its lock is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path("etc/dorvanel")))
    names.push_back(entry.path().filename());
  // A folder lists its entries in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
}

// A line break in a name would split its line in two, and the reader counts a raw control
// character as damage. Such names are refused before anything is saved. Value data is different:
// line breaks and control characters in it survive, as EveryValueSurvivesAFreshReading shows.
TEST_F(RegistryFileTest, RefusesNamesAFileCannotHold) {
  RegistryFile registry(File());
  EXPECT_EQ(Store(registry, kHkeyLocalMachine, "SOFTWARE\\Dorvanel", "two\nlines", platform::kRegSz,
                  Sz("x")),
            kErrorInvalidParameter);
  EXPECT_EQ(
      Store(registry, kHkeyLocalMachine, "SOFTWARE\\Dorvanel", "bell\a", platform::kRegSz, Sz("x")),
      kErrorInvalidParameter);
  RegKey key = 0;
  // The same rule holds for key paths, which stand on a line of their own.
  EXPECT_EQ(registry.CreateKey(kHkeyLocalMachine, "SOFTWARE\\a\rb", &key), kErrorInvalidParameter);
}

TEST_F(RegistryFileTest, ADamagedFileIsNeverWrittenAndIsNamedOnce) {
  const std::string good =
      "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Settings]\n\"ok\"=\"1\"\n";
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* expected;  // part of the warning's "expected ..."
  } cases[] = {
      {"no header", good.substr(10), 1, "expected REGEDIT4 or Windows Registry Editor"},
      {"another signature", "REGEDIT5\n" + good.substr(9), 1, "as the first line"},
      {"a value before any key", "REGEDIT4\n\"a\"=\"1\"\n", 2, "[key] line before"},
      {"a truncated value", good + "\"a\"=\"/srv/dorv", 5, "closing quote"},
      {"an unknown escape", good + "\"a\"=\"C:\\data\"\n", 5, "after a backslash"},
      {"text after a string", good + "\"a\"=\"1\" x\n", 5, "end of the line"},
      {"a long dword", good + "\"a\"=dword:123456789\n", 5, "eight hex digits"},
      {"a bad hex byte", good + "\"a\"=hex:01,zz\n", 5, "hex bytes"},
      {"a continuation at the end", good + "\"a\"=hex:01,\\\n", 5, "found the end of the file"},
      {"a broken hex continuation", good + "\"a\"=hex:01,\\\n\"b\"=\"2\"\n", 6,
       "hex data of line 5 to go on here"},
      {"a NUL", good + std::string("\"a\"=\"x\0y\"\n", 10), 5, "found a NUL byte"},
      {"a control character", good + "\"a\"=\"\x1b[0m\"\n", 5, "control character 27"},
      {"bytes that are not UTF-8", good + "\"a\"=\"Gr\xFCnwald\"\n", 5, "not UTF-8"},
      {"UTF-16 cut in a character", Utf16LeFile(u"REGEDIT4\r\n") + "\x41", 2,
       "middle of a character"},
      {"UTF-16 with a lone surrogate", Utf16LeFile(u"REGEDIT4\r\n; \xD800x\r\n"), 2,
       "lone surrogate"},
      {"an unknown root", good + "[HKEY_NOWHERE\\x]\n", 5, "HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER"},
      {"a key deletion", good + "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel]\n", 5, "import files"},
      {"a value deletion", good + "\"a\"=-\n", 5, "import files"},
      {"an unclosed key", good + "[HKEY_LOCAL_MACHINE\\SOFTWARE\n", 5, "] at the end"},
      {"a stray line", good + "apppath=/srv\n", 5, "\"name\"=value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An open key, then someone damages the file.
    WriteFile(File(), good);
    RegistryFile registry(File());
    std::vector<std::string> warnings;
    registry.SetWarn([&](const std::string& message) { warnings.push_back(message); });
    RegKey open = 0;
    // Opened for writing while the file is still good, so the refused store below is due to the
    // damage and not to missing rights.
    ASSERT_EQ(registry.OpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Settings", 0,
                                 platform::kKeyReadWriteAccess, &open),
              0);
    WriteFile(File(), c.text);

    const uint8_t data[] = {'2', 0};
    // All four calls must report the damage, the one through the key opened earlier included. A
    // write that went ahead would save only what could be understood and lose the rest, which is
    // why the file's bytes are compared afterwards.
    EXPECT_EQ(registry.SetValueEx(open, "ok", platform::kRegSz, data, 2), kErrorRegistryCorrupt);
    RegKey key = 0;
    EXPECT_EQ(registry.CreateKey(kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Test", &key),
              kErrorRegistryCorrupt);
    EXPECT_EQ(
        registry.OpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Settings", 0, kKeyRead, &key),
        kErrorRegistryCorrupt);
    uint32_t size = 0;
    EXPECT_EQ(registry.QueryValueEx(open, "ok", nullptr, nullptr, &size), kErrorRegistryCorrupt);
    EXPECT_EQ(ReadFile(File()), c.text);
    registry.CloseKey(open);

    ASSERT_EQ(warnings.size(), 1u) << "one warning, however often the file is read";
    // The warning has to give the path and the line, so that a person can find the damage and mend
    // it by hand.
    EXPECT_NE(warnings[0].find(File() + " is damaged at line " + std::to_string(c.line) + ": "),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[0].find(c.expected), std::string::npos) << warnings[0];
  }
}

// The forms a machine file comes in from Windows and from editors: each is
// read, and a write keeps its encoding, header and line ends.
TEST_F(RegistryFileTest, ReadsAndKeepsEveryFormWindowsAndEditorsSave) {
  const std::u16string body =
      u"\r\n; exported\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Settings]\r\n"
      u"\"apppath\"=\"/srv/Gr\u00fcnwald\"\r\n";
  // Removes each CR for the LF cases, so body and expand can be written once with CR LF.
  const auto utf8 = [](std::u16string_view text, bool crlf) {
    std::string out = ToUtf8(text);
    if (!crlf)
      for (size_t at; (at = out.find('\r')) != std::string::npos;) out.erase(at, 1);
    return out;
  };
  const std::u16string v4 = u"REGEDIT4";
  const std::u16string v5 = u"Windows Registry Editor Version 5.00";
  // REG_EXPAND_SZ "%HOME%": UTF-16LE in the Unicode form, bytes in REGEDIT4.
  const std::u16string expand5 = u"\"path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n";
  const std::u16string expand4 = u"\"path\"=hex(2):25,48,4f,4d,45,25,00\r\n";
  // The header, not the encoding, decides how hex(2) data is read. The second case is UTF-16 with
  // single-byte data under REGEDIT4, and the fifth is UTF-8 with two-byte data under version 5.
  struct Case {
    const char* what;
    std::u16string header;
    std::u16string expand;
    bool crlf;
    std::string (*encode)(const std::string& utf8);
  } cases[] = {
      {"Registry Editor: UTF-16LE, version 5", v5, expand5, true,
       [](const std::string& text) { return Utf16LeFile(FromUtf8(text)); }},
      {"UTF-16LE, REGEDIT4", v4, expand4, true,
       [](const std::string& text) { return Utf16LeFile(FromUtf8(text)); }},
      {"UTF-8 with a BOM, REGEDIT4, CR LF", v4, expand4, true,
       [](const std::string& text) { return "\xEF\xBB\xBF" + text; }},
      {"UTF-8 with a BOM, version 5, LF", v5, expand5, false,
       [](const std::string& text) { return "\xEF\xBB\xBF" + text; }},
      {"UTF-8 without a BOM, version 5", v5, expand5, true,
       [](const std::string& text) { return text; }},
      {"plain REGEDIT4, LF", v4, expand4, false, [](const std::string& text) { return text; }},
  };
  const std::string settings = "SOFTWARE\\Dorvanel\\Settings";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(File(), c.encode(utf8(c.header + body + c.expand, c.crlf)));
    // Names the code set of the answers, so the expected UTF-8 bytes do not depend on the locale
    // the tests run in.
    RegistryFile registry(File(), "UTF-8");
    EXPECT_EQ(TextOf(QueryAt(registry, kHkeyLocalMachine, settings, "apppath")),
              Sz("/srv/Gr\xC3\xBCnwald"));
    EXPECT_EQ(TextOf(QueryAt(registry, kHkeyLocalMachine, settings, "path")), Sz("%HOME%"));

    ASSERT_EQ(Store(registry, kHkeyLocalMachine, settings, "apppath", platform::kRegSz,
                    Sz("/srv/M\xC3\xBCller")),
              0);
    ASSERT_EQ(
        Store(registry, kHkeyLocalMachine, settings, "new", platform::kRegExpandSz, Sz("%T%")), 0);
    // A new value must follow the file's own form: %T% and its NUL take eight bytes under version
    // 5 (25,00,54,00,25,00,00,00) and four under REGEDIT4 (25,54,25,00).
    const std::u16string newExpand = c.expand == expand5
                                         ? u"\"new\"=hex(2):25,00,54,00,25,00,00,00\r\n"
                                         : u"\"new\"=hex(2):25,54,25,00\r\n";
    const std::u16string expected =
        c.header +
        u"\r\n; exported\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Settings]\r\n"
        u"\"apppath\"=\"/srv/M\u00fcller\"\r\n" +
        c.expand + newExpand;
    // Encodes the expected text like the input, so a lost byte-order mark, a changed encoding or a
    // mixed line end fails the comparison.
    EXPECT_EQ(ReadFile(File()), c.encode(utf8(expected, c.crlf)));
    RegistryFile again(File(), "UTF-8");
    EXPECT_EQ(TextOf(QueryAt(again, kHkeyLocalMachine, settings, "new")), Sz("%T%"));
  }
}

// Names and data pass between the caller's code set and the file's UTF-16 in both directions. The
// byte FC, the Latin-1 letter ü, must be stored as U+00FC and found again under the same byte.
TEST_F(RegistryFileTest, AUnicodeFileAnswersInTheLocalesCodeSet) {
  WriteFile(File(), Utf16LeFile(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Settings]\r\n"
                                u"\"apppath\"=\"/srv/Gr\u00fcnwald\"\r\n"));
  RegistryFile registry(File(), "ISO-8859-1");
  const std::string settings = "SOFTWARE\\Dorvanel\\Settings";
  EXPECT_EQ(TextOf(QueryAt(registry, kHkeyLocalMachine, settings, "apppath")),
            Sz("/srv/Gr\xFCnwald"));
  ASSERT_EQ(
      Store(registry, kHkeyLocalMachine, settings, "M\xFCller", platform::kRegSz, Sz("\xE9t\xE9")),
      0);
  EXPECT_EQ(ReadFile(File()), Utf16LeFile(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                          u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorvanel\\Settings]\r\n"
                                          u"\"apppath\"=\"/srv/Gr\u00fcnwald\"\r\n"
                                          u"\"M\u00fcller\"=\"\u00e9t\u00e9\"\r\n"));
  EXPECT_EQ(TextOf(QueryAt(registry, kHkeyLocalMachine, settings, "M\xFCller")), Sz("\xE9t\xE9"));
}

TEST_F(RegistryFileTest, SomethingElseInTheFilesPlaceIsRefusedAtOnce) {
  testing::ForEachNotAFile("registry.reg", [](const testing::NotAFileCase& c,
                                              const std::string& path) {
    // Opening a FIFO can block and /dev/zero has no end, so the calls run in a child with a time
    // limit. The child only returns text, because a failed expectation inside it would not reach
    // this process.
    const std::string report = testing::InChildWithin(10, [&] {
      RegistryFile registry(path);
      std::vector<std::string> warnings;
      registry.SetWarn([&](const std::string& message) { warnings.push_back(message); });
      RegKey key = 0;
      std::string out =
          std::to_string(registry.OpenKeyEx(kHkeyLocalMachine, "SOFTWARE", 0, kKeyRead, &key));
      out += " " + std::to_string(registry.CreateKey(kHkeyLocalMachine, "SOFTWARE\\x", &key));
      out += " " +
             std::to_string(registry.OpenKeyEx(kHkeyLocalMachine, "SOFTWARE", 0, kKeyRead, &key));
      for (const auto& warning : warnings) out += "\n" + warning;
      return out;
    });
    // The first line holds the results of open, create and open again, each 5 for access denied. A
    // single line break after them means a single warning, although the file was tried three
    // times.
    EXPECT_EQ(report.substr(0, report.find('\n')), "5 5 5");
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    EXPECT_NE(report.find("the machine-wide settings file " + path + " is "), std::string::npos)
        << report;
    EXPECT_NE(report.find(c.described), std::string::npos) << report;
  });
}

TEST_F(RegistryFileTest, WritesGoThroughASymbolicLinkToItsTarget) {
  const std::string target = folder.Path("srv/registry.reg");
  const std::string link = folder.Path("etc/registry.reg");
  ASSERT_EQ(::mkdir(folder.Path("srv").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(folder.Path("etc").c_str(), 0755), 0);
  WriteFile(target, kSample);
  // The relative target is resolved from the folder that holds the link, not from the current
  // folder, so a writer must not take it as it stands.
  ASSERT_EQ(::symlink("../srv/registry.reg", link.c_str()), 0);
  // Differs from the 0644 a new file gets, so a replacement that does not take over the old mode
  // is noticed.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // Only root may give a file to another owner, so keeping the owner is tested only when the tests
  // run as root.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  }

  RegistryFile registry(link);
  ASSERT_EQ(Store(registry, kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Settings", "apppath",
                  platform::kRegSz, Sz("/srv/new")),
            0);
  EXPECT_EQ(TextOf(QueryAt(registry, kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Settings", "apppath")),
            Sz("/srv/new"));

  struct stat info {};
  // lstat looks at the link itself, while the stat further down follows it to the target.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
  EXPECT_NE(ReadFile(target).find("\"apppath\"=\"/srv/new\""), std::string::npos);
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  // The replacement was made beside the target, under a lock beside it;
  // nothing else is left over.
  EXPECT_EQ(test::FolderEntries(folder.Path("srv")),
            (std::vector<std::string>{"registry.reg", "registry.reg.lock"}));
  EXPECT_EQ(test::FolderEntries(folder.Path("etc")), std::vector<std::string>{"registry.reg"});
}

TEST_F(RegistryFileTest, ReadsSeeAnotherWritersChange) {
  WriteFile(File(), kSample);
  RegistryFile reader(File());
  RegistryFile writer(File());
  const std::string settings = "SOFTWARE\\Dorvanel\\Settings";
  // This first read matters: the reader now knows the old content, and the later reads show
  // whether it notices that the file has changed.
  EXPECT_EQ(TextOf(QueryAt(reader, kHkeyLocalMachine, settings, "apppath")), Sz("/srv/dorvanel"));
  // The same size: only the file's identity tells the versions apart.
  ASSERT_EQ(
      Store(writer, kHkeyLocalMachine, settings, "apppath", platform::kRegSz, Sz("/srv/dorvanex")),
      0);
  EXPECT_EQ(TextOf(QueryAt(reader, kHkeyLocalMachine, settings, "apppath")), Sz("/srv/dorvanex"));
  // An editor that writes the file in place.
  std::string edited = ReadFile(File());
  // The new path is 14 characters long where the old one had 13, so this time the size of the file
  // changes as well.
  edited.replace(edited.find("/srv/dorvanex"), 13, "/srv/elsewhere");
  WriteFile(File(), edited);
  EXPECT_EQ(TextOf(QueryAt(reader, kHkeyLocalMachine, settings, "apppath")), Sz("/srv/elsewhere"));
}

// Each write must read the whole file, change one line and save it all. Without a lock around
// these steps, one process would save over a value the other had just added.
TEST_F(RegistryFileTest, TwoProcessesWritingAtOnceLoseNothing) {
  WriteFile(File(), kSample);
  constexpr int kWrites = 50;
  const auto writer = [&](const std::string& prefix) {
    // Takes the prefix by value, because the parameter is gone by the time the returned function
    // runs. The rest is captured by reference and outlives the children's work.
    return [&, prefix] {
      RegistryFile registry(File());
      RegKey key = 0;
      if (registry.CreateKey(kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Race", &key) != 0)
        return std::string("cannot create");
      std::string failures;
      for (int i = 0; i < kWrites; ++i) {
        const std::string data = Sz(prefix + std::to_string(i));
        if (const int32_t result = registry.SetValueEx(
                key, prefix + std::to_string(i), platform::kRegSz,
                reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size())))
          failures += std::to_string(result) + " ";
      }
      return failures;
    };
  };
  // An empty report means that all 50 writes of that child succeeded. The prefixes keep the names
  // apart, so neither child may replace a value of the other.
  const auto reports = testing::InChildren({writer("first-"), writer("second-")});
  EXPECT_EQ(reports, (std::vector<std::string>{"", ""}));

  // Reads the file anew and looks for all 100 values; the sample's own value must have survived
  // the race too.
  RegistryFile registry(File());
  for (const std::string prefix : {"first-", "second-"})
    for (int i = 0; i < kWrites; ++i) {
      const std::string name = prefix + std::to_string(i);
      EXPECT_EQ(TextOf(QueryAt(registry, kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Race", name)),
                Sz(name));
    }
  EXPECT_EQ(TextOf(QueryAt(registry, kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Settings", "apppath")),
            Sz("/srv/dorvanel"));
}

TEST_F(RegistryFileTest, ALocationThatCannotBeMadeIsNotWritable) {
  // No folder can be made at this place under /proc, not even by root, so the test holds for
  // whichever user runs it.
  RegistryFile registry("/proc/self/nonexistent/dorvanel/registry.reg");
  RegKey key = 0;
  EXPECT_EQ(registry.CreateKey(kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Test", &key),
            platform::kErrorAccessDenied);
  // The root key exists even without a file, so the answer is that access is denied. The missing
  // key below it is reported as not found instead, although write rights were asked for there as
  // well.
  EXPECT_EQ(registry.OpenKeyEx(kHkeyLocalMachine, "", 0, platform::kKeyReadWriteAccess, &key),
            platform::kErrorAccessDenied);
  EXPECT_EQ(registry.OpenKeyEx(kHkeyLocalMachine, "SOFTWARE\\Dorvanel", 0,
                               platform::kKeyReadWriteAccess, &key),
            platform::kErrorFileNotFound);
  const uint8_t data[] = {0};
  // A root serves as a key without being opened first, and a store through it meets the same
  // refusal.
  EXPECT_EQ(registry.SetValueEx(kHkeyLocalMachine, "x", platform::kRegSz, data, 1),
            platform::kErrorAccessDenied);
}

TEST_F(RegistryFileTest, AUserWhoMayOnlyReadGetsNoWriteRights) {
  WriteFile(File(), kSample);
  // The other user has to reach and read the file but not change it, so both modes leave out write
  // rights for others. They are set outright to make the outcome independent of the umask.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(File().c_str(), 0644), 0);
  const auto asReader = [&] {
    RegistryFile registry(File());
    const std::string settings = "SOFTWARE\\Dorvanel\\Settings";
    std::string report;
    RegKey key = 0;
    report +=
        "write-open=" + std::to_string(registry.OpenKeyEx(kHkeyLocalMachine, settings, 0,
                                                          platform::kKeyReadWriteAccess, &key));
    report +=
        " read=" + std::to_string(QueryAt(registry, kHkeyLocalMachine, settings, "apppath").result);
    report += " create-new=" + std::to_string(registry.CreateKey(kHkeyLocalMachine,
                                                                 "SOFTWARE\\Dorvanel\\Test", &key));
    // An existing key opens; storing through it is refused.
    report +=
        " create-existing=" + std::to_string(registry.CreateKey(kHkeyLocalMachine, settings, &key));
    const uint8_t data[] = {'x', 0};
    // Uses the key that the create call above has just opened. Opening an existing key changes
    // nothing and is allowed, so the refusal comes only at the store.
    report +=
        " set=" + std::to_string(registry.SetValueEx(key, "apppath", platform::kRegSz, data, 2));
    return report;
  };
  const std::string expected = "write-open=5 read=0 create-new=5 create-existing=0 set=5";
  // Root may write whatever the file's mode says, so the check runs as another user. It does so in
  // a child because a process that has given up root cannot take it back.
  if (::geteuid() == 0) {
    EXPECT_EQ(testing::InChild([&] {
                // The group goes first: once the user is no longer root, the process may not
                // change its group any more.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("setuid");
                return asReader();
              }),
              expected);
  } else {
    // The user running the tests owns the file and the folder, so write rights are taken from
    // both. The folder counts because a replacement and its lock are made inside it.
    ASSERT_EQ(::chmod(File().c_str(), 0444), 0);
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    EXPECT_EQ(asReader(), expected);
    ::chmod(folder.Path().c_str(), 0755);
  }
  // After all the refused calls the file must hold the same bytes as before.
  EXPECT_EQ(ReadFile(File()), kSample);
}

TEST(MachineSettingsPath, ComesFromTheEnvironmentOrTheSystemFolder) {
  {
    test::ScopedEnv env("QUILLMOOR_MACHINE_SETTINGS", "/tmp/machine.reg");
    EXPECT_EQ(MachineSettingsPath(), "/tmp/machine.reg");
  }
  // An empty variable counts as one that is not set: both lead to the system folder, not to an
  // empty path.
  for (const std::optional<std::string>& unset :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    test::ScopedEnv env("QUILLMOOR_MACHINE_SETTINGS", unset);
    EXPECT_EQ(MachineSettingsPath(), "/etc/dorvanel/registry.reg");
  }
}

}  // namespace
}  // namespace qm::posix
