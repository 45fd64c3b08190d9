#include "settings/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "core/oledate.h"
#include "doubles/failing_parts.h"
#include "doubles/test_platform.h"

namespace qm {
namespace {

using platform::kHkeyLocalMachine;

constexpr char kSettingsKey[] = "SOFTWARE\\Dorvanel\\Settings";
constexpr char kProbeKey[] = "SOFTWARE\\Dorvanel\\Test";

std::string Utf8(const Text& text) { return ToUtf8(text); }

// The stored data of a string value, without its terminating NUL.
std::string StoredText(const test::MemoryRegistry::Value* value) {
  if (!value) return "<missing>";
  std::string text(value->data.begin(), value->data.end());
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// Every test starts on a thread that has not probed yet: the gtest thread
// keeps its module data from one test to the next.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { Registry::iSettingsLocation() = 0; }
  void TearDown() override { Registry::iSettingsLocation() = 0; }

  Text Read(const Text& key, const Text& section = u"Settings") {
    return Registry::ReadSetting(section, key, u"the default");
  }

  // Installs `parts` over the doubles until the returned guard goes.
  struct Replaced {
    explicit Replaced(platform::Platform parts) : previous(platform::Install(parts)) {}
    ~Replaced() { platform::Install(previous); }
    platform::Platform previous;
  };
  Replaced With(platform::RegistryApi* registry) {
    platform::Platform parts = platform::Current();
    parts.registry = registry;
    return Replaced(parts);
  }

  test::TestPlatform p;
};

TEST_F(RegistryTest, WritableMachineBranchIsTheOnlySource) {
  p.registry.PutString(kHkeyLocalMachine, kSettingsKey, "apppath", "/srv/machine");
  p.registry.PutString(kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Configure", "ReportLogo",
                       "/srv/logo.bmp");
  p.userSettings.Set(u"Dorvanel", u"Settings", u"apppath", u"/home/user");
  p.userSettings.Set(u"Dorvanel", u"Settings", u"Networkable", u"True");

  EXPECT_EQ(Utf8(Read(u"apppath")), "/srv/machine");
  EXPECT_EQ(Utf8(Read(u"APPPATH")), "/srv/machine");  // value names ignore letter case
  EXPECT_EQ(Utf8(Read(u"ReportLogo", u"Configure")), "/srv/logo.bmp");
  // Held only by the per-user store: the default, the store is not asked.
  EXPECT_EQ(Utf8(Read(u"Networkable")), "the default");
  EXPECT_EQ(Registry::iSettingsLocation(), 1);
  EXPECT_EQ(p.registry.OpenHandles(), 0);
}

TEST_F(RegistryTest, ReadOnlyMachineBranchSendsEveryReadToThePerUserStore) {
  p.registry.PutString(kHkeyLocalMachine, kSettingsKey, "apppath", "/srv/machine");
  p.registry.PutString(kHkeyLocalMachine, kSettingsKey, "DatabaseLocation", "/srv/db");
  p.registry.SetReadOnly(kHkeyLocalMachine, true);
  p.userSettings.Set(u"Dorvanel", u"Settings", u"apppath", u"/home/user");

  EXPECT_EQ(Utf8(Read(u"apppath")), "/home/user");
  EXPECT_EQ(Utf8(Read(u"DatabaseLocation")), "the default");
  EXPECT_EQ(Registry::iSettingsLocation(), 2);
}

TEST_F(RegistryTest, StoredAnswerIsUsedWithoutTouchingTheRegistry) {
  p.userSettings.Set(u"Dorvanel", u"Settings", u"apppath", u"/home/user");
  test::FailingRegistry failing(p.registry);
  failing.failing = "OpenKeyEx QueryValueEx CreateKey SetValueEx";
  auto replaced = With(&failing);

  Registry::iSettingsLocation() = 2;
  EXPECT_EQ(Utf8(Read(u"apppath")), "/home/user");
  EXPECT_FALSE(Registry::MachineSettingsWritable());
}

TEST_F(RegistryTest, FailuresWhileReadingReachTheCaller) {
  {
    test::FailingSettings settings;
    platform::Platform parts = platform::Current();
    parts.userSettings = &settings;
    Replaced replaced(parts);
    Registry::iSettingsLocation() = 2;
    try {
      Read(u"apppath");
      ADD_FAILURE() << "the store's failure was swallowed";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.Number(), 75);
    }
  }
  p.registry.PutString(kHkeyLocalMachine, kSettingsKey, "apppath", "/srv/machine");
  test::FailingRegistry failing(p.registry);
  failing.failing = "QueryValueEx";
  auto replaced = With(&failing);
  Registry::iSettingsLocation() = 1;
  EXPECT_THROW(Read(u"apppath"), RunTimeError);
}

TEST_F(RegistryTest, ValueBufferHoldsExactly1024Bytes) {
  struct Case {
    size_t characters;
    bool withNul;
    bool readable;
  } cases[] = {
      {1024, false, true},  {1023, true, true},   // 1024 bytes either way
      {1025, false, false}, {1024, true, false},  // 1025 bytes
      {5000, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.characters) + (c.withNul ? " with NUL" : " without NUL"));
    Registry::iSettingsLocation() = 0;
    const std::string text(c.characters, 'a');
    p.registry.PutString(kHkeyLocalMachine, kSettingsKey, "apppath", text, c.withNul);
    EXPECT_EQ(Utf8(Read(u"apppath")), c.readable ? text : "the default");
    EXPECT_EQ(p.registry.OpenHandles(), 0);
  }
}

TEST_F(RegistryTest, ValueTypesReadAsTheirText) {
  using Value = test::MemoryRegistry::Value;
  const auto bytes = [](std::string s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  struct Case {
    const char* what;
    Value value;
    const char* expected;
  } cases[] = {
      {"string with NUL", {platform::kRegSz, bytes(std::string("abc\0", 4))}, "abc"},
      {"string without NUL", {platform::kRegSz, bytes("abc")}, "abc"},
      {"empty string", {platform::kRegSz, {}}, ""},
      {"string of a NUL only", {platform::kRegSz, {0}}, ""},
      {"ANSI text", {platform::kRegSz, bytes("Gr\xC3\xBCnwald")}, "Gr\xC3\xBCnwald"},
      {"dword 1", {platform::kRegDword, {1, 0, 0, 0}}, "1"},
      {"dword 0", {platform::kRegDword, {0, 0, 0, 0}}, "0"},
      {"dword 256", {platform::kRegDword, {0, 1, 0, 0}}, "256"},
      {"dword 4096", {platform::kRegDword, {0, 0x10, 0, 0}}, "4096"},
      {"dword FFFFFFFF", {platform::kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}}, "-1"},
      {"dword 80000000", {platform::kRegDword, {0, 0, 0, 0x80}}, "-2147483648"},
      // Present, so not the default, but of no type that gives a text.
      {"expandable string", {platform::kRegExpandSz, bytes(std::string("%HOME%\0", 7))}, ""},
      {"binary", {platform::kRegBinary, {1, 2, 3}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.registry.Put(kHkeyLocalMachine, kSettingsKey, "value", c.value);
    EXPECT_EQ(Utf8(Read(u"value")), c.expected);
  }
}

TEST_F(RegistryTest, OnlyTheExactWordVbNullStringReadsEmpty) {
  struct Case {
    const char* stored;  // nullptr: missing, the caller's default is the word
    const char* expected;
  } cases[] = {
      {"vbNullString", ""},
      {"VBNULLSTRING", "VBNULLSTRING"},
      {"vbnullstring", "vbnullstring"},
      {" vbNullString", " vbNullString"},
      {nullptr, ""},
  };
  for (const bool perUser : {false, true}) {
    Registry::iSettingsLocation() = 0;
    p.registry.SetReadOnly(kHkeyLocalMachine, perUser);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(perUser ? "per-user " : "machine ") +
                   (c.stored ? c.stored : "missing"));
      const Text key = c.stored ? FromUtf8(c.stored) + u"key" : Text(u"missing");
      if (c.stored) {
        p.registry.PutString(kHkeyLocalMachine, kSettingsKey, ToUtf8(key), c.stored);
        p.userSettings.Set(u"Dorvanel", u"Settings", key, FromUtf8(c.stored));
      }
      EXPECT_EQ(Utf8(Registry::ReadSetting(u"Settings", key, u"vbNullString")), c.expected);
    }
  }
}

TEST_F(RegistryTest, ReadRegistryValueAnswersFalseWithAnEmptyText) {
  p.registry.PutString(kHkeyLocalMachine, kSettingsKey, "apppath", "/srv");
  p.registry.Put(kHkeyLocalMachine, kSettingsKey, "blob", {platform::kRegBinary, {1}});
  const Text subkey = u"SOFTWARE\\Dorvanel\\Settings";

  Text text = u"left";
  EXPECT_FALSE(Registry::ReadRegistryValue(kHkeyLocalMachine, u"SOFTWARE\\Nobody", u"x", text));
  EXPECT_EQ(text, u"");
  text = u"left";
  EXPECT_FALSE(Registry::ReadRegistryValue(kHkeyLocalMachine, subkey, u"missing", text));
  EXPECT_EQ(text, u"");
  EXPECT_EQ(p.registry.OpenHandles(), 0);

  // Another type leaves the caller's text as it was.
  text = u"left";
  EXPECT_TRUE(Registry::ReadRegistryValue(kHkeyLocalMachine, subkey, u"blob", text));
  EXPECT_EQ(text, u"left");

  // A key the user may only read cannot be opened with write rights.
  p.registry.SetReadOnly(kHkeyLocalMachine, true);
  text = u"left";
  EXPECT_FALSE(Registry::ReadRegistryValue(kHkeyLocalMachine, subkey, u"apppath", text));
  EXPECT_EQ(text, u"");
}

TEST_F(RegistryTest, WriteRegistryValueStoresAStringWithItsNul) {
  EXPECT_EQ(
      Registry::WriteRegistryValue(kHkeyLocalMachine, u"SOFTWARE\\New\\Key", u"name", u"Gr\u00fcn"),
      platform::kErrorSuccess);
  const auto* value = p.registry.Find(kHkeyLocalMachine, "SOFTWARE\\New\\Key", "name");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->type, platform::kRegSz);
  EXPECT_EQ(std::string(value->data.begin(), value->data.end()), std::string("Gr\xC3\xBCn\0", 6));
  EXPECT_EQ(p.registry.OpenHandles(), 0);

  p.registry.SetReadOnly(kHkeyLocalMachine, true);
  EXPECT_EQ(Registry::WriteRegistryValue(kHkeyLocalMachine, u"SOFTWARE\\Other", u"name", u"x"),
            platform::kErrorAccessDenied);
  EXPECT_EQ(p.registry.Find(kHkeyLocalMachine, "SOFTWARE\\Other", "name"), nullptr);
}

TEST_F(RegistryTest, ProbesOncePerThreadAndLeavesItsTime) {
  p.locale.locale.dateSeparator = u'.';
  p.locale.locale.timeSeparator = u'-';
  p.clock.now = OleDateFromParts({2026, 3, 4, 5, 6, 7});

  Read(u"apppath");
  EXPECT_EQ(StoredText(p.registry.Find(kHkeyLocalMachine, kProbeKey, "Test")), "04.03.26 05-06-07");
  EXPECT_EQ(p.registry.Find(kHkeyLocalMachine, kProbeKey, "Test")->type, platform::kRegSz);

  // Later calls on this thread keep the first answer and do not probe again.
  p.clock.now = OleDateFromParts({2026, 11, 30, 23, 59, 58});
  p.registry.SetReadOnly(kHkeyLocalMachine, true);
  Read(u"apppath");
  EXPECT_TRUE(Registry::MachineSettingsWritable());
  EXPECT_EQ(StoredText(p.registry.Find(kHkeyLocalMachine, kProbeKey, "Test")), "04.03.26 05-06-07");

  // Another thread has its own answer and probes on its own.
  p.registry.SetReadOnly(kHkeyLocalMachine, false);
  int32_t otherBefore = -1;
  int32_t otherAfter = -1;
  std::thread other([&] {
    otherBefore = Registry::iSettingsLocation();
    Read(u"apppath");
    otherAfter = Registry::iSettingsLocation();
  });
  other.join();
  EXPECT_EQ(otherBefore, 0);
  EXPECT_EQ(otherAfter, 1);
  EXPECT_EQ(StoredText(p.registry.Find(kHkeyLocalMachine, kProbeKey, "Test")), "30.11.26 23-59-58");
  EXPECT_EQ(Registry::iSettingsLocation(), 1);
}

TEST_F(RegistryTest, ProbeAnswersFromTheTextReadBack) {
  p.clock.now = OleDateFromParts({2026, 3, 4, 5, 6, 7});
  test::FailingRegistry failing(p.registry);
  failing.failing = "SetValueEx";  // the write fails and is passed over
  auto replaced = With(&failing);

  // Another probe's older time is still there: not ours, so not writable.
  p.registry.PutString(kHkeyLocalMachine, kProbeKey, "Test", "01/01/20 00:00:00");
  EXPECT_FALSE(Registry::MachineSettingsWritable());
  EXPECT_EQ(Registry::iSettingsLocation(), 2);

  // A probe of the same second left the very text: it counts as ours.
  Registry::iSettingsLocation() = 0;
  p.registry.PutString(kHkeyLocalMachine, kProbeKey, "Test", "04/03/26 05:06:07");
  EXPECT_TRUE(Registry::MachineSettingsWritable());
}

TEST_F(RegistryTest, ProbeNeverFails) {
  for (const char* operation : {"OpenKeyEx", "QueryValueEx", "CreateKey", "SetValueEx"}) {
    SCOPED_TRACE(operation);
    Registry::iSettingsLocation() = 0;
    p.clock.now += 1.0 / 86400;  // no value left by an earlier probe matches
    test::FailingRegistry failing(p.registry);
    failing.failing = operation;
    auto replaced = With(&failing);
    bool writable = true;
    EXPECT_NO_THROW(writable = Registry::MachineSettingsWritable());
    EXPECT_FALSE(writable);
    EXPECT_EQ(Registry::iSettingsLocation(), 2);
  }
}

TEST_F(RegistryTest, ProbeWithoutAClockTimeNeedsAValueReadBack) {
  test::FailingClock clock;
  platform::Platform parts = platform::Current();
  parts.clock = &clock;
  Replaced replaced(parts);

  // The empty text is written and read back: the branch is writable.
  EXPECT_TRUE(Registry::MachineSettingsWritable());

  // Nothing can be written or read: the empty text written must not match
  // the empty text of a failed read.
  Registry::iSettingsLocation() = 0;
  p.registry.SetReadOnly(kHkeyLocalMachine, true);
  EXPECT_FALSE(Registry::MachineSettingsWritable());
}

}  // namespace
}  // namespace qm
