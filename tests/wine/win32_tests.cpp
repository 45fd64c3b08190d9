// The Win32 platform, the VARIANT bridge and the error bridge, run inside
// Wine. "win32_tests locale en|de" checks the regional settings alone, for a
// run under that LANG.
#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "check.h"
#include "win32/com/com_reference.h"
#include "core/error.h"
#include "core/format.h"
#include "core/oledate.h"
#include "counting_record_info.h"
#include "data/general.h"
#include "win32/com/errors.h"
#include "win32/platform/platform_win32.h"
#include "settings/registry.h"
#include "win32/com/variant_bridge.h"

using qm::Text;
using qm::Variant;
using qm::VarType;
using qm::winetest::Check;
using qm::winetest::CheckHr;
using qm::winetest::CheckText;
using qm::winetest::CountingRecordInfo;
namespace platform = qm::platform;

namespace {

// The error number `action` fails with, or 0.
int32_t ErrorOf(const std::function<void()>& action) {
  // Only qm::RunTimeError becomes a number. Another kind of exception passes through, and since
  // main catches nothing it ends the whole program instead of failing one check.
  try {
    action();
  } catch (const qm::RunTimeError& error) {
    return error.Number();
  }
  return 0;
}

// Wide and FromWide copy code unit by code unit. That loses nothing because wchar_t is 16 bits
// wide on Windows, so surrogate pairs pass through unchanged.
std::wstring Wide(const Text& text) { return std::wstring(text.begin(), text.end()); }
Text FromWide(const std::wstring& text) { return Text(text.begin(), text.end()); }

// ------------------------------------------------------------------ registry

constexpr char kTestKey[] = "Software\\QuillmoorTest\\Values";

// Writes through the plain API and not through the class under test, with exactly the type and
// byte count given. That is how the tests get values the product might not write itself, such as a
// REG_SZ without its NUL.
void Store(const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  RegCreateKeyA(HKEY_CURRENT_USER, kTestKey, &key);
  RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

// Walks one key through create, write, close, reopen and query. The wrapper hands back plain Win32
// status codes, so CheckHr compares them with 0 or the ERROR_ constants.
void TestRegistryApi() {
  qm::win32::Win32Registry registry;
  platform::RegKey key = 0;
  CheckHr(registry.CreateKey(platform::kHkeyCurrentUser, kTestKey, &key), 0,
          "RegCreateKeyA creates a key under HKEY_CURRENT_USER (0x80000001)");
  Check(key != 0, "an opened key is a non-zero 32-bit handle");
  // sizeof counts the ending NUL, so 7 characters are stored as 8 bytes, and the query below must
  // report those same 8.
  const char text[] = "C:\\data";
  CheckHr(registry.SetValueEx(key, "apppath", platform::kRegSz,
                              reinterpret_cast<const uint8_t*>(text), sizeof text),
          0, "RegSetValueExA stores REG_SZ");
  CheckHr(registry.CloseKey(key), 0, "RegCloseKey closes it");

  // The handle is closed and opened anew, so the value is read from the key itself and through the
  // second way of getting a handle.
  CheckHr(registry.OpenKeyEx(platform::kHkeyCurrentUser, kTestKey, 0, platform::kKeyReadWriteAccess,
                             &key),
          0, "RegOpenKeyExA opens it with 0x2003F");
  uint8_t buffer[1024];
  uint32_t type = 0;
  // The size goes in as the buffer's capacity and comes out as the value's byte count, so it has
  // to be set again before each query.
  uint32_t size = sizeof buffer;
  CheckHr(registry.QueryValueEx(key, "apppath", &type, buffer, &size), 0, "RegQueryValueExA");
  Check(type == platform::kRegSz && size == sizeof text && std::memcmp(buffer, text, size) == 0,
        "the value's type, bytes and count come back");

  // One byte more than the 1024-byte buffer, the smallest size that must fail.
  std::string longText(1025, 'x');
  Store("long", REG_BINARY, longText.data(), 1025);
  size = sizeof buffer;
  CheckHr(registry.QueryValueEx(key, "long", &type, buffer, &size), ERROR_MORE_DATA,
          "1025 bytes do not fit the 1024-byte buffer");
  Check(size == 1025, "the size needed is reported", std::to_string(size));
  // The failed query left 1025 here. Passed on unchanged, it would claim a larger buffer than
  // there is.
  size = sizeof buffer;
  CheckHr(registry.QueryValueEx(key, "absent", &type, buffer, &size), ERROR_FILE_NOT_FOUND,
          "a missing value is ERROR_FILE_NOT_FOUND");
  registry.CloseKey(key);
  CheckHr(registry.OpenKeyEx(platform::kHkeyCurrentUser, "Software\\QuillmoorTest\\Absent", 0,
                             platform::kKeyReadWriteAccess, &key),
          ERROR_FILE_NOT_FOUND, "a missing key is ERROR_FILE_NOT_FOUND");
  // Creating the key instead of opening it means the check does not depend on the key being there
  // already.
  CheckHr(registry.CreateKey(platform::kHkeyLocalMachine, "SOFTWARE\\Dorvanel\\Test", &key), 0,
          "HKEY_LOCAL_MACHINE (0x80000002) is reached");
  registry.CloseKey(key);
}

// Stores raw values of several types and lengths, then reads each through qm::Registry, which
// turns them into text and answers whether it could.
void TestReadRegistryValue() {
  // The size decides about the NUL: 4 bytes hold "abc" with its end, 3 bytes hold the letters
  // alone. Both must read as the same three letters.
  Store("withNul", REG_SZ, "abc", 4);
  Store("withoutNul", REG_SZ, "abc", 3);
  const DWORD one = 1;
  // All 32 bits set. The expected text is "-1", so a REG_DWORD is read as a signed number and not
  // as 4294967295.
  const DWORD minusOne = 0xFFFFFFFF;
  Store("one", REG_DWORD, &one, 4);
  Store("minusOne", REG_DWORD, &minusOne, 4);
  // A type that is neither REG_SZ nor REG_DWORD. The table expects it to count as read but to give
  // empty text, neither expanded nor raw.
  Store("expandable", REG_EXPAND_SZ, "%TEMP%", 7);
  // The two sides of the length limit: 1023 characters and the NUL make 1024 bytes and are read,
  // while 1024 characters and the NUL make 1025 and are refused.
  std::string exact(1023, 'y');
  Store("exact", REG_SZ, exact.c_str(), 1024);
  std::string tooLong(1024, 'z');
  Store("tooLong", REG_SZ, tooLong.c_str(), 1025);

  struct Case {
    const char16_t* name;
    bool read;
    Text text;
  };
  const Case cases[] = {
      {u"withNul", true, u"abc"}, {u"withoutNul", true, u"abc"}, {u"one", true, u"1"},
      {u"minusOne", true, u"-1"}, {u"expandable", true, u""},    {u"exact", true, Text(1023, u'y')},
      {u"tooLong", false, u""},   {u"absent", false, u""},
  };
  for (const Case& item : cases) {
    // A fresh text for each case. Where the read is expected to fail, the comparison with the
    // empty text also proves that nothing partial was left in it.
    Text text;
    bool read = qm::Registry::ReadRegistryValue(
        platform::kHkeyCurrentUser, u"Software\\QuillmoorTest\\Values", item.name, text);
    // The text shown with a result is cut to 20 bytes, so the 1023-character case does not flood
    // the output.
    Check(read == item.read && text == item.text, "ReadRegistryValue " + qm::ToUtf8(item.name),
          std::string(read ? "read" : "not read") + " \"" + qm::ToUtf8(text).substr(0, 20) + "\"");
  }
  CheckHr(qm::Registry::WriteRegistryValue(platform::kHkeyCurrentUser,
                                           u"Software\\QuillmoorTest\\Written", u"Test", u"x"),
          0, "WriteRegistryValue succeeds");
  Text back;
  Check(qm::Registry::ReadRegistryValue(platform::kHkeyCurrentUser,
                                        u"Software\\QuillmoorTest\\Written", u"Test", back) &&
            back == u"x",
        "WriteRegistryValue's text reads back");
}

// ------------------------------------------------------------- user settings

void TestUserSettings() {
  // The entry is written through the class but first read back with the plain wide API. This
  // proves where it is stored and that the umlauts survive, which a round trip through the class
  // alone would not show.
  qm::win32::Win32UserSettings settings;
  settings.Set(u"Dorvanel", u"Settings", u"apppath", u"C:\\Daten\\Grüße");
  HKEY key = nullptr;
  // Zeroed, so the comparison below finds an end even if the value was stored without one. The
  // size passed on is in bytes, 128 for these 64 characters.
  wchar_t stored[64] = {};
  DWORD size = sizeof stored;
  DWORD type = 0;
  LONG status =
      RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\VB and VBA Program Settings\\Dorvanel\\Settings",
                    0, KEY_QUERY_VALUE, &key);
  // status carries the first failure on, so a key that cannot be opened fails the check below
  // without a query on a null handle.
  if (status == ERROR_SUCCESS) {
    status =
        RegQueryValueExW(key, L"apppath", nullptr, &type, reinterpret_cast<BYTE*>(stored), &size);
    RegCloseKey(key);
  }
  Check(status == ERROR_SUCCESS && type == REG_SZ && std::wstring(stored) == L"C:\\Daten\\Grüße",
        "the per-user store keeps REG_SZ under VB and VBA Program Settings\\Dorvanel\\<section>");
  CheckText(settings.Get(u"Dorvanel", u"Settings", u"apppath", u"none"), u"C:\\Daten\\Grüße",
            "a stored per-user entry reads back");
  // The section exists here and only the entry is missing. The next check leaves out the section
  // too, and both must give the caller's default.
  CheckText(settings.Get(u"Dorvanel", u"Settings", u"Networkable", u"fallback"), u"fallback",
            "a missing per-user entry gives the default");
  CheckText(settings.Get(u"Dorvanel", u"NoSection", u"apppath", u"fallback"), u"fallback",
            "a missing per-user section gives the default");
}

// --------------------------------------------------------------- file system

std::wstring MakeTempFolder() {
  wchar_t base[MAX_PATH];
  // GetTempPathW ends its path with a backslash, so the folder name can follow directly.
  GetTempPathW(MAX_PATH, base);
  std::wstring folder = std::wstring(base) + L"quillmoor-files";
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

// The file is created with normal attributes and gets the asked ones only after its handle is
// closed, so each kind of file takes the same path.
void MakeFile(const std::wstring& path, DWORD attributes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  CloseHandle(file);
  SetFileAttributesW(path.c_str(), attributes);
}

// IsOrdinaryFile must accept normal, read-only and archive files, and answer false without an
// error for hidden and system files, folders and missing paths.
void TestFiles() {
  qm::win32::Win32FileSystem files;
  const std::wstring folder = MakeTempFolder();
  MakeFile(folder + L"\\normal.rdn", FILE_ATTRIBUTE_NORMAL);
  MakeFile(folder + L"\\readonly.rdn", FILE_ATTRIBUTE_READONLY);
  MakeFile(folder + L"\\archive.rdn", FILE_ATTRIBUTE_ARCHIVE);
  MakeFile(folder + L"\\hidden.rdn", FILE_ATTRIBUTE_HIDDEN);
  MakeFile(folder + L"\\system.rdn", FILE_ATTRIBUTE_SYSTEM);
  // The folder carries the same extension as the files, so only its being a directory can make the
  // answer false.
  CreateDirectoryW((folder + L"\\folder.rdn").c_str(), nullptr);
  struct Case {
    const wchar_t* name;
    bool ordinary;
  };
  const Case cases[] = {
      {L"normal.rdn", true},   {L"readonly.rdn", true},
      {L"archive.rdn", true},  {L"hidden.rdn", false},
      {L"system.rdn", false},  {L"folder.rdn", false},
      {L"missing.rdn", false}, {L"nofolder\\missing.rdn", false},
  };
  for (const Case& item : cases) {
    const Text path = FromWide(folder + L"\\" + item.name);
    // Starts as the opposite of the expected answer. If the call throws and assigns nothing, the
    // value cannot pass by chance.
    bool ordinary = !item.ordinary;
    int32_t error = ErrorOf([&] { ordinary = files.IsOrdinaryFile(path); });
    Check(error == 0 && ordinary == item.ordinary,
          "IsOrdinaryFile " + qm::ToUtf8(FromWide(item.name)), "error " + std::to_string(error));
  }
  // normal.rdn and others in the folder would match this pattern, so a search that expanded it
  // would find a file instead of raising 52.
  Check(ErrorOf([&] { files.IsOrdinaryFile(FromWide(folder + L"\\*.rdn")); }) == 52,
        "a wildcard is a bad file name (52), not a match");

  // The first call has to create the file and the second to add to it: 7 bytes and then 8, read
  // back below as one run of 15.
  const Text log = FromWide(folder + L"\\errDec08.log");
  files.AppendBytes(log, "first\r\n");
  files.AppendBytes(log, "second\r\n");
  // Sharing is for reading only, so this open fails if AppendBytes still holds a write handle. The
  // check therefore also depends on each append closing its file.
  HANDLE file = CreateFileW(Wide(log).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // Zeroed and read with one byte to spare, so content can also be shown as a C string when the
  // check fails.
  char content[64] = {};
  DWORD read = 0;
  ReadFile(file, content, sizeof content - 1, &read, nullptr);
  CloseHandle(file);
  Check(std::string(content, read) == "first\r\nsecond\r\n", "AppendBytes creates and appends",
        content);
  // Only the file is created on demand. A missing folder is an error and not something AppendBytes
  // makes up for.
  Check(ErrorOf([&] { files.AppendBytes(FromWide(folder + L"\\nofolder\\x.log"), "x"); }) == 76,
        "AppendBytes into a missing folder fails with 76");
}

// ------------------------------------------------- component, clock, codec

void TestComponentClockCodec() {
  qm::win32::Win32Component component(GetModuleHandleW(nullptr));
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring folder(exe);
  // Cuts at the last backslash and drops it as well, so Folder() is expected without a trailing
  // one; the separator is asked for on its own below.
  folder.resize(folder.find_last_of(L'\\'));
  CheckText(component.Folder(), FromWide(folder), "the component folder is the module's folder");
  Check(component.PathSeparator() == u'\\', "paths are joined with a backslash");

  qm::win32::Win32Clock clock;
  // Only year, month and day are compared, because the time of day moves on between this reading
  // and the clock's own.
  SYSTEMTIME before;
  GetLocalTime(&before);
  const qm::DateParts now = qm::PartsFromOleDate(clock.Now());
  Check(now.year == before.wYear && now.month == before.wMonth && now.day == before.wDay,
        "Now is today's local date");
  const double first = clock.MonotonicSeconds();
  // Long enough for a clock with a coarse tick to advance, since the check asks for a strictly
  // greater value.
  Sleep(20);
  Check(clock.MonotonicSeconds() > first, "the monotonic clock moves forward");

  qm::win32::Win32TextCodec codec;
  // The expected bytes hold only for code page 1252, where ü is FC and ß is DF. Under another ANSI
  // code page both checks are left out.
  if (GetACP() == 1252) {
    // The literal is split because a hex escape takes in every hex digit that follows. Written in
    // one piece, the e of "Grüße" would become part of the escape for ß.
    Check(codec.ToAnsi(u"Grüße") ==
              "Gr\xfc\xdf"
              "e",
          "ToAnsi writes the ANSI code page");
    CheckText(codec.FromAnsi("Gr\xfc\xdf"
                             "e"),
              u"Grüße", "FromAnsi reads it");
  }
  Check(codec.ToAnsi(u"\u4e2d") == "?", "a character the code page lacks becomes ?");
}

// ---------------------------------------------------------------- event pump

bool messageRan = false;

// The flag is a global because the window procedure is reached through the system with nothing but
// the message. Everything except WM_APP gets the default handling, which creating and destroying
// the window need.
LRESULT CALLBACK FlagWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    messageRan = true;
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// HWND_MESSAGE makes a message-only window: it is not shown and gets no broadcasts, but posted
// messages reach it through the thread's queue as usual.
HWND MakeWindow() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = FlagWindow;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"QuillmoorPumpTest";
  RegisterClassW(&windowClass);
  return CreateWindowW(L"QuillmoorPumpTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                       windowClass.hInstance, nullptr);
}

void TestEventPump() {
  qm::win32::Win32EventPump pump;
  HWND window = MakeWindow();
  // Posting only queues the message. FlagWindow runs when something on this thread dispatches it,
  // so the flag shows that the pump did.
  PostMessageW(window, WM_APP, 0, 0);
  pump.RunPending();
  Check(messageRan, "RunPending runs a posted window message");

  // The pump may meet the quit request but must not swallow it, or the host's message loop would
  // never end. The code 7 lets the check recognise this very request.
  PostQuitMessage(7);
  pump.RunPending();
  MSG message;
  // PM_REMOVE takes the quit request out of the queue as it is checked, so it does not reach the
  // Pause step below.
  Check(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && message.wParam == 7,
        "a quit request stays for the host's own loop");

  // The first step left the flag true, so without this reset the check after Pause could not fail.
  messageRan = false;
  PostMessageW(window, WM_APP, 0, 0);
  qm::General::Pause(0.05);
  Check(messageRan, "Pause lets a posted window message run");
  DestroyWindow(window);
}

// ------------------------------------------------------------ object factory

void TestObjectFactory() {
  qm::win32::Win32ObjectFactory factory;
  Check(ErrorOf([&] { factory.Create(u"No.Such.Component"); }) == 429,
        "an unregistered ProgID is error 429");
  Check(ErrorOf([&] { factory.Create(u"Zentrolin.Report"); }) == 429 &&
            ErrorOf([&] { factory.Create(u"DAO.DBEngine.36"); }) == 429,
        "the report and database engines cannot be created yet (429)");
  std::shared_ptr<qm::Object> object;
  // Passes only where this ProgID is registered. Both conditions count: no error was raised, and
  // an object really came back.
  Check(ErrorOf([&] { object = factory.Create(u"Quillmoor.clsReport"); }) == 0 && object != nullptr,
        "a registered ProgID gives its object");
  // A failed creation has already been counted above, and going on would call through a null
  // pointer.
  if (object != nullptr) {
    // The same number that TestErrors expects for DISP_E_MEMBERNOTFOUND.
    Check(ErrorOf([&] { object->DefaultValue(); }) == 438,
          "an object without a default member is error 438");
  }
}

// ------------------------------------------------------------ VARIANT bridge

VARIANT Make(VARTYPE type, const std::function<void(VARIANT&)>& fill) {
  // The type is set before fill runs, so fill may still change it, as the VT_DECIMAL case does.
  // Nothing is copied or counted here: whether the caller must clear the result depends on whether
  // fill put in something owned or only borrowed.
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = type;
  fill(value);
  return value;
}

void TestVariantScalars() {
  using qm::win32::FromVariant;
  using qm::win32::ToVariant;
  // 12345 with scale 2 and the negative sign stands for -123.45.
  DECIMAL decimal = {};
  decimal.Lo64 = 12345;
  decimal.scale = 2;
  decimal.sign = DECIMAL_NEG;
  struct Case {
    const char* name;
    VARIANT value;
    VarType type;
    VARTYPE back;  // the type it returns as
  };
  // One row for each type that must come back unchanged. Two values are scaled: a currency counts
  // ten-thousandths, so 123456 is 12.3456, and the date 39810.5 is noon on 28 December 2008.
  Case cases[] = {
      {"VT_EMPTY", Make(VT_EMPTY, [](VARIANT&) {}), VarType::Empty, VT_EMPTY},
      {"VT_NULL", Make(VT_NULL, [](VARIANT&) {}), VarType::Null, VT_NULL},
      {"VT_I2", Make(VT_I2, [](VARIANT& v) { V_I2(&v) = -2; }), VarType::Integer, VT_I2},
      {"VT_I4", Make(VT_I4, [](VARIANT& v) { V_I4(&v) = 70000; }), VarType::Long, VT_I4},
      {"VT_R4", Make(VT_R4, [](VARIANT& v) { V_R4(&v) = 1.5f; }), VarType::Single, VT_R4},
      {"VT_R8", Make(VT_R8, [](VARIANT& v) { V_R8(&v) = 2.25; }), VarType::Double, VT_R8},
      {"VT_CY", Make(VT_CY, [](VARIANT& v) { V_CY(&v).int64 = 123456; }), VarType::Currency, VT_CY},
      {"VT_DATE", Make(VT_DATE, [](VARIANT& v) { V_DATE(&v) = 39810.5; }), VarType::Date, VT_DATE},
      {"VT_BSTR", Make(VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = SysAllocString(L"Grüße"); }),
       VarType::String, VT_BSTR},
      {"VT_ERROR", Make(VT_ERROR, [](VARIANT& v) { V_ERROR(&v) = DISP_E_PARAMNOTFOUND; }),
       VarType::Error, VT_ERROR},
      {"VT_BOOL", Make(VT_BOOL, [](VARIANT& v) { V_BOOL(&v) = VARIANT_TRUE; }), VarType::Boolean,
       VT_BOOL},
      {"VT_DECIMAL",
       Make(VT_EMPTY,
            [&](VARIANT& v) {
              // A DECIMAL covers the whole VARIANT, and its first two bytes lie where the type is
              // kept. The type must therefore be written after the number, or the assignment would
              // overwrite it.
              V_DECIMAL(&v) = decimal;
              V_VT(&v) = VT_DECIMAL;
            }),
       VarType::Decimal, VT_DECIMAL},
      {"VT_UI1", Make(VT_UI1, [](VARIANT& v) { V_UI1(&v) = 200; }), VarType::Byte, VT_UI1},
  };
  for (Case& item : cases) {
    Variant converted = FromVariant(item.value);
    VARIANT back;
    ToVariant(converted, &back);
    // Null never equals anything, itself included.
    const HRESULT same = item.back == VT_NULL ? VARCMP_NULL : VARCMP_EQ;
    // The core type, the returned VARTYPE and the value are checked together, so a value that
    // survives under another type still fails.
    Check(converted.Type() == item.type && V_VT(&back) == item.back &&
              VarCmp(&item.value, &back, LOCALE_USER_DEFAULT, 0) == same,
          std::string("round trip of ") + item.name);
    // Both sides are cleared, so the text in `back` has to be a copy of its own. If it shared the
    // BSTR of item.value, the string would be freed twice.
    VariantClear(&back);
    VariantClear(&item.value);
  }

  // Types that the core holds in another type able to take their values, so they are checked one
  // way only and not converted back.
  struct Widened {
    const char* name;
    VARIANT value;
    VarType type;
    double number;
  };
  // The values show why a wider type is needed: 65535 is past Integer's 32767, and 4000000000 is
  // past Long's 2147483647. 1 << 40 is 1099511627776.
  Widened widened[] = {
      {"VT_I1 as Integer", Make(VT_I1, [](VARIANT& v) { V_I1(&v) = -5; }), VarType::Integer, -5},
      {"VT_UI2 as Long", Make(VT_UI2, [](VARIANT& v) { V_UI2(&v) = 65535; }), VarType::Long, 65535},
      {"VT_UI4 past Long as Double", Make(VT_UI4, [](VARIANT& v) { V_UI4(&v) = 4000000000u; }),
       VarType::Double, 4e9},
      {"VT_INT as Long", Make(VT_INT, [](VARIANT& v) { V_INT(&v) = -9; }), VarType::Long, -9},
      {"VT_I8 as Decimal", Make(VT_I8, [](VARIANT& v) { V_I8(&v) = 1LL << 40; }), VarType::Decimal,
       1099511627776.0},
  };
  for (Widened& item : widened) {
    Variant converted = FromVariant(item.value);
    double number = 0;
    // Each core type has its own accessor. The last branch reads an integer only when the type is
    // the expected one; otherwise number stays 0 and the check below reports the wrong type.
    if (converted.Type() == VarType::Decimal) {
      number = converted.DecimalValue().ToDouble();
    } else if (converted.Type() == VarType::Double) {
      number = converted.FloatValue();
    } else if (converted.Type() == item.type) {
      number = static_cast<double>(converted.IntegerValue());
    }
    Check(converted.Type() == item.type && number == item.number, item.name);
  }

  // COM treats a NULL BSTR as a string of length zero, so it must become a String and not Empty or
  // Null.
  VARIANT nullText = Make(VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = nullptr; });
  Variant empty = FromVariant(nullText);
  Check(empty.Type() == VarType::String && empty.StringValue().empty(),
        "a NULL BSTR reads as the empty text");

  // The two by-reference VARIANTs only point at target and inner, which must outlive the
  // conversions. They own nothing, so inner alone is cleared afterwards.
  LONG target = 42;
  VARIANT inner = Make(VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = SysAllocString(L"inner"); });
  VARIANT byReference = Make(VT_I4 | VT_BYREF, [&](VARIANT& v) { V_I4REF(&v) = &target; });
  VARIANT toVariant = Make(VT_VARIANT | VT_BYREF, [&](VARIANT& v) { V_VARIANTREF(&v) = &inner; });
  Check(FromVariant(byReference).Type() == VarType::Long &&
            FromVariant(byReference).IntegerValue() == 42,
        "VT_BYREF|VT_I4 is followed");
  Check(FromVariant(toVariant).Type() == VarType::String &&
            FromVariant(toVariant).StringValue() == u"inner",
        "VT_BYREF|VT_VARIANT is followed");
  VariantClear(&inner);

  // A record is kept as it came and given back the same.
  CountingRecordInfo info;
  LONG fields = 42;
  // Borrows the local fields and info. It must not be passed to VariantClear, which would clear a
  // record that is not its own and add to the counts checked below.
  VARIANT record = Make(VT_RECORD, [&](VARIANT& v) {
    V_RECORD(&v) = &fields;
    V_RECORDINFO(&v) = &info;
  });
  {
    // The inner scope ends the life of `kept` before the counts are read. Two copies are expected,
    // one in `kept` and one in `back`; VariantClear accounts for one clear and the end of the
    // scope for the other.
    const Variant kept = FromVariant(record);
    VARIANT back;
    ToVariant(kept, &back);
    Check(V_VT(&back) == VT_RECORD && V_RECORDINFO(&back) == &info && V_RECORD(&back) != nullptr &&
              *static_cast<LONG*>(V_RECORD(&back)) == 42,
          "a record comes back as it went in, in a copy of its own");
    VariantClear(&back);
  }
  Check(info.copies == 2 && info.clears == 2, "each copy of the record is cleared",
        std::to_string(info.copies) + " copies, " + std::to_string(info.clears) + " clears");
  VARIANT undescribed = Make(VT_RECORD, [&](VARIANT& v) { V_RECORD(&v) = &fields; });
  Check(ErrorOf([&] { FromVariant(undescribed); }) == 458,
        "a record without its description is error 458");
  // An Object with no COM interface behind it, so there is nothing a VARIANT could carry. The call
  // is expected to throw, which is why `out` is not cleared.
  struct Plain : qm::Object {};
  VARIANT out;
  Check(ErrorOf([&] { ToVariant(Variant::Object(std::make_shared<Plain>()), &out); }) == 458,
        "an object of the core's own has no VARIANT (458)");
}

void TestVariantObjects() {
  using qm::win32::FromVariant;
  using qm::win32::ToVariant;
  IUnknown* object = nullptr;
  // A memory stream serves as a ready-made COM object with a real reference count. TRUE lets it
  // free its memory with the last Release.
  CreateStreamOnHGlobal(nullptr, TRUE, reinterpret_cast<IStream**>(&object));
  // The checks compare with this starting value and not with zero, so references held elsewhere do
  // not disturb them.
  const long before = qm::win32::LiveComReferences();
  {
    // The pointer is borrowed without an AddRef, so this VARIANT is not cleared; doing so would
    // release the test's own reference.
    VARIANT value = Make(VT_UNKNOWN, [&](VARIANT& v) { V_UNKNOWN(&v) = object; });
    Variant held = FromVariant(value);
    Check(qm::win32::LiveComReferences() == before + 1, "a held COM object is counted");
    VARIANT back;
    ToVariant(held, &back);
    Check(V_VT(&back) == VT_UNKNOWN && V_UNKNOWN(&back) == object,
          "VT_UNKNOWN comes back as the same object");
    VariantClear(&back);
    // Release returns the new count, so an AddRef and Release pair reads it without changing it.
    // With `back` cleared, 2 means the test's reference and the one in `held`.
    object->AddRef();
    Check(object->Release() == 2, "the Variant holds one reference of its own");
  }
  object->AddRef();
  Check(object->Release() == 1, "the reference goes with the Variant");
  Check(qm::win32::LiveComReferences() == before, "and so does the count");
  object->Release();

  // A null object pointer must stay an Object, distinct from Empty and Null, so that it still
  // reads as an object reference that is not set.
  VARIANT nothing = Make(VT_DISPATCH, [](VARIANT& v) { V_DISPATCH(&v) = nullptr; });
  Variant none = FromVariant(nothing);
  Check(none.Type() == VarType::Object && none.ObjectValue() == nullptr,
        "Nothing is an Object variant without an object");
}

// An object that counts its references, so a test sees every Release.
class Counted : public IUnknown {
 public:
  // Starts at 1 for the test that declares the object, so a count of 2 means one further reference
  // is held.
  long references = 1;
  STDMETHODIMP QueryInterface(REFIID iid, void** result) override {
    if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *result = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references); }
  // Reaching zero deletes nothing, because the object lives on the test's stack and must still be
  // readable afterwards.
  STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&references); }
};

// Module data lives per thread and goes when the thread ends, after the
// thread has left COM: its references are then left alone.
void TestThreadExit() {
  // Must outlive the worker thread, which keeps a pointer to it in thread-local data.
  Counted counted;
  std::thread worker([&] {
    CoInitialize(nullptr);
    // A thread_local is destroyed when the thread ends, after the lambda has returned and so after
    // CoUninitialize. That gives the order under test: COM is left first and the reference dropped
    // second.
    thread_local std::shared_ptr<qm::win32::ComReference> moduleData;
    // The new ComReference takes a reference of its own, which raises the count from 1 to 2.
    moduleData = std::make_shared<qm::win32::ComReference>(&counted, false);
    CoUninitialize();
  });
  // join returns only after the thread's thread_local objects are destroyed, so the count below is
  // final.
  worker.join();
  Check(counted.references == 2,
        "a reference still held when its thread has left COM is not released",
        std::to_string(counted.references));
  { qm::win32::ComReference held(&counted, false); }
  // This thread is still inside COM through main's CoInitialize, so the count goes from 2 to 3 and
  // back to 2.
  Check(counted.references == 2, "one dropped inside COM is released",
        std::to_string(counted.references));
}

void TestVariantArrays() {
  using qm::win32::FromVariant;
  using qm::win32::ToVariant;
  // A 2 x 3 array with lower bounds 1 and -1; storage order is first index
  // fastest.
  SAFEARRAYBOUND bounds[2] = {{3, -1}, {2, 1}};
  // Each bound is a count and a lower bound, with dimension 1 first: dimension 1 runs from -1 to 1
  // and dimension 2 from 1 to 2, six elements in all.
  SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
  LONG* data = nullptr;
  SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
  // Every slot gets a different number, so an element that lands in the wrong place shows up.
  for (LONG i = 0; i < 6; ++i) data[i] = 10 * i;
  SafeArrayUnaccessData(array);
  // The VARIANT takes over the array here, and clearing it at the end of this part destroys the
  // array. The bounds must be read before that.
  VARIANT value = Make(VT_ARRAY | VT_I4, [&](VARIANT& v) { V_ARRAY(&v) = array; });
  Variant converted = FromVariant(value);
  bool same = converted.Type() == VarType::Array;
  // ArrayValue is asked for only once the type is known to be an array, and the loop stops at the
  // first difference so it does not index past a wrong size.
  if (same) {
    const qm::VariantArray& items = converted.ArrayValue();
    same = items.elementType == VarType::Long && items.elements.size() == 6 &&
           items.lowerBounds.size() == 2 && items.counts.size() == 2;
    for (size_t i = 0; same && i < 6; ++i) {
      same = items.elements[i].IntegerValue() == static_cast<int64_t>(10 * i);
    }
    // The expected bounds are asked from the SAFEARRAY itself, which ties the core's index 0 to
    // the API's dimension 1.
    LONG lower1 = 0;
    LONG lower2 = 0;
    SafeArrayGetLBound(array, 1, &lower1);
    SafeArrayGetLBound(array, 2, &lower2);
    same = same && items.lowerBounds[0] == lower1 && items.lowerBounds[1] == lower2;
  }
  Check(same, "a SAFEARRAY of longs is copied with its bounds and elements");
  VARIANT back;
  ToVariant(converted, &back);
  Check(V_VT(&back) == (VT_ARRAY | VT_I4) && SafeArrayGetDim(V_ARRAY(&back)) == 2,
        "and comes back as a SAFEARRAY of the same shape");
  if (V_VT(&back) == (VT_ARRAY | VT_I4)) {
    LONG* copied = nullptr;
    SafeArrayAccessData(V_ARRAY(&back), reinterpret_cast<void**>(&copied));
    // Slot 1 is the one that reveals swapped dimensions: it would then hold 30, the start of the
    // second run of three, instead of 10. Slot 5 is last in either order.
    Check(copied[5] == 50 && copied[1] == 10, "with the same elements in the same places");
    SafeArrayUnaccessData(V_ARRAY(&back));
  }
  VariantClear(&back);
  VariantClear(&value);

  SAFEARRAYBOUND one = {2, 0};
  SAFEARRAY* mixed = SafeArrayCreate(VT_VARIANT, 1, &one);
  VARIANT* slots = nullptr;
  SafeArrayAccessData(mixed, reinterpret_cast<void**>(&slots));
  // A new SAFEARRAY is zero-filled, so the slots start as VT_EMPTY and can be written without
  // clearing. The BSTR then belongs to the array and is freed with it.
  V_VT(&slots[0]) = VT_BSTR;
  V_BSTR(&slots[0]) = SysAllocString(L"text");
  V_VT(&slots[1]) = VT_NULL;
  SafeArrayUnaccessData(mixed);
  VARIANT variants = Make(VT_ARRAY | VT_VARIANT, [&](VARIANT& v) { V_ARRAY(&v) = mixed; });
  Variant list = FromVariant(variants);
  Check(list.Type() == VarType::Array && list.ArrayValue().elements.size() == 2 &&
            list.ArrayValue().elements[0].StringValue() == u"text" &&
            list.ArrayValue().elements[1].IsNull(),
        "an array of variants keeps each element's type");
  VARIANT listBack;
  ToVariant(list, &listBack);
  Check(V_VT(&listBack) == (VT_ARRAY | VT_VARIANT), "and comes back as an array of variants");
  VariantClear(&listBack);
  VariantClear(&variants);

  SAFEARRAYBOUND three = {3, 0};
  // Nothing is stored in it: the zero-filled elements are the three NULL BSTRs the check is about,
  // and each must read like the single one in TestVariantScalars.
  SAFEARRAY* texts = SafeArrayCreate(VT_BSTR, 1, &three);
  VARIANT textArray = Make(VT_ARRAY | VT_BSTR, [&](VARIANT& v) { V_ARRAY(&v) = texts; });
  Variant textList = FromVariant(textArray);
  Check(textList.Type() == VarType::Array && textList.ArrayValue().elements.size() == 3 &&
            textList.ArrayValue().elements[2].StringValue().empty(),
        "an array of NULL BSTRs reads as empty texts");
  VariantClear(&textArray);
}

// -------------------------------------------------------------- error bridge

void TestErrors() {
  using qm::win32::HresultFromNumber;
  struct Case {
    int32_t number;
    HRESULT expected;
  };
  // A plain number goes into the low 16 bits of 0x800A0000: 457 is 0x1C9, which gives 0x800A01C9,
  // and 65535 is the largest that fits. A number that already is a failing HRESULT passes through
  // unchanged, so 0x800A0035 is not wrapped a second time.
  const Case cases[] = {
      {5, static_cast<HRESULT>(0x800A0005)},
      {457, static_cast<HRESULT>(0x800A01C9)},
      {65535, static_cast<HRESULT>(0x800AFFFF)},
      {static_cast<int32_t>(0x80004005), static_cast<HRESULT>(0x80004005)},
      {static_cast<int32_t>(0x800A0035), static_cast<HRESULT>(0x800A0035)},
  };
  for (const Case& item : cases) {
    CheckHr(HresultFromNumber(item.number), item.expected,
            "error " + std::to_string(item.number) + " as an HRESULT");
  }

  const GUID iid = {0xA4278230, 0xDAF8, 0x4CCE, {0x97, 0xD6, 0x60, 0xDF, 0x7E, 0x8B, 0x48, 0xCF}};
  // 94 is 0x5E, hence the 0x800A005E expected below.
  HRESULT hr =
      qm::win32::ReportFailure(qm::RunTimeError(94, u"Invalid use of Null", u"Quillmoor"), iid);
  IErrorInfo* info = nullptr;
  BSTR description = nullptr;
  // GetErrorInfo also takes the error object off the thread, so this description cannot turn up in
  // the ErrorFromHresult checks that follow.
  if (GetErrorInfo(0, &info) == S_OK) {
    info->GetDescription(&description);
    info->Release();
  }
  Check(hr == static_cast<HRESULT>(0x800A005E) && description != nullptr &&
            std::wstring(description) == L"Invalid use of Null",
        "ReportFailure sets the error information");
  // SysFreeString accepts NULL, so this also holds when no error information was found.
  SysFreeString(description);

  struct Back {
    HRESULT hr;
    int32_t number;
  };
  // The way back: 0x800A codes give up their low 16 bits, the two dispatch codes have numbers of
  // their own, and E_FAIL has none and stays the full HRESULT as a negative number.
  const Back backs[] = {
      {static_cast<HRESULT>(0x800A01C9), 457},
      {static_cast<HRESULT>(0x800A0005), 5},
      {DISP_E_MEMBERNOTFOUND, 438},
      {DISP_E_TYPEMISMATCH, 13},
      {E_FAIL, static_cast<int32_t>(E_FAIL)},
  };
  for (const Back& item : backs) {
    qm::RunTimeError error = qm::win32::ErrorFromHresult(item.hr, nullptr, iid);
    // The description must exist but its wording is not compared.
    Check(error.Number() == item.number && !error.Description().empty(),
          "HRESULT " + qm::winetest::Hex(item.hr) + " as an error", std::to_string(error.Number()));
  }
}

// -------------------------------------------------------------------- locale

void TestLocale(const std::string& language) {
  qm::Locale locale = qm::win32::Win32LocaleSource().Current();
  // 28 December 2008, 09:05:07. The day is above 12, so swapped day and month would show, and the
  // single-digit time parts test the leading zeros.
  const double date = qm::OleDateFromParts({2008, 12, 28, 9, 5, 7});
  const Variant value = Variant::Date(date);
  // Whatever is not "de" is checked as US English, so a mistyped language fails on the separators
  // and is not reported as unknown.
  if (language == "de") {
    Check(
        locale.dateSeparator == u'.' && locale.timeSeparator == u':' && locale.decimalSign == u',',
        "German separators and decimal comma");
    // The pattern is checked by its order and its points, not letter for letter, so d.M.yyyy and
    // dd.MM.yyyy both pass.
    Check(locale.ShortDateOrder() == qm::DateOrder::DayMonthYear &&
              locale.shortDate.find(u'.') != Text::npos,
          "German short date pattern: day, month, year with points", qm::ToUtf8(locale.shortDate));
    // Index 2 is March, as the list starts at 0. Its umlaut also shows that the name arrived
    // undamaged.
    CheckText(locale.monthAbbreviations[2], u"Mär", "German month abbreviations");
    CheckText(qm::Format(value, u"MMMYY", locale), u"Dez08", "MMMYY in German");
    CheckText(qm::FormatShortDate(date, locale), u"28.12.2008", "short date in German");
    // The slash in a pattern stands for the locale's date separator and comes out as a point here.
    // The minutes are written nn, since mm is the month.
    CheckText(qm::Format(value, u"dd/mm/yy hh:nn:ss", locale), u"28.12.08 09:05:07",
              "the probe's time pattern in German");
    CheckText(qm::FormatFixed(1.5, 2, locale), u"1,50", "amounts with the German decimal comma");
  } else {
    Check(
        locale.dateSeparator == u'/' && locale.timeSeparator == u':' && locale.decimalSign == u'.',
        "US separators and decimal point");
    CheckText(locale.shortDate, u"M/d/yyyy", "US short date pattern");
    CheckText(qm::Format(value, u"MMMYY", locale), u"Dec08", "MMMYY in US English");
    CheckText(qm::FormatShortDate(date, locale), u"12/28/2008", "short date in US English");
    // The pattern fixes the order, so the day stays first even under US settings; only the
    // separators come from the locale.
    CheckText(qm::Format(value, u"dd/mm/yy hh:nn:ss", locale), u"28/12/08 09:05:07",
              "the probe's time pattern in US English");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // This mode returns before COM is started or the platform installed. TestLocale asks
  // Win32LocaleSource directly and passes the result on, so it needs neither.
  if (argc > 2 && std::string(argv[1]) == "locale") {
    TestLocale(argv[2]);
    return qm::winetest::Finish();
  }
  CoInitialize(nullptr);
  // The tests call qm::Registry and qm::General without handing them a platform object, so the
  // platform is installed before the first test runs.
  qm::win32::InstallWin32Platform(GetModuleHandleW(nullptr));
  TestRegistryApi();
  TestReadRegistryValue();
  TestUserSettings();
  TestFiles();
  TestComponentClockCodec();
  TestEventPump();
  TestObjectFactory();
  TestVariantScalars();
  TestVariantObjects();
  TestThreadExit();
  TestVariantArrays();
  TestErrors();
  // Comes after the last test, because the COM objects and references the tests hold as locals
  // must be gone before COM is left.
  CoUninitialize();
  return qm::winetest::Finish();
}
