/*
 * Keeps per-user settings as REG_SZ values under HKEY_CURRENT_USER, one key per application and
 * section. Reading gives the caller's fallback for whatever it cannot read as a string, while a
 * failed write throws. Both build the key path with the same helper, so what one stores the other
 * finds.
 */
#include <vector>

#include "core/error.h"
#include "win32/platform/platform_win32.h"
#include "win32/com/variant_bridge.h"

namespace qm::win32 {

namespace {

std::wstring Wide(const Text& text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

// Application "A" and section "B" give Software\VB and VBA Program Settings\A\B.
std::wstring SectionKey(const Text& application, const Text& section) {
  return std::wstring(kUserSettingsRoot) + L"\\" + Wide(application) + L"\\" + Wide(section);
}

}  // namespace

Text Win32UserSettings::Get(const Text& application, const Text& section, const Text& key,
                            const Text& fallback) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, SectionKey(application, section).c_str(), 0, KEY_QUERY_VALUE,
                    &opened) != ERROR_SUCCESS) {
    return fallback;
  }
  const std::wstring name = Wide(key);
  DWORD type = 0;
  DWORD size = 0;
  // With no buffer this call reports only the type and the size in bytes.
  LONG status = RegQueryValueExW(opened, name.c_str(), nullptr, &type, nullptr, &size);
  // The extra character leaves room when the byte count is odd: 7 bytes give 3 + 1 characters,
  // which is 8 bytes.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  if (status == ERROR_SUCCESS && type == REG_SZ) {
    // The size is reset to the full capacity. A value that has outgrown it since the first call
    // fails and gives the fallback.
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    status = RegQueryValueExW(opened, name.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &size);
  }
  RegCloseKey(opened);
  // The type is tested again because the second call rewrites it.
  if (status != ERROR_SUCCESS || type != REG_SZ) return fallback;
  // The stored text may or may not carry its terminating NUL.
  size_t length = size / sizeof(wchar_t);
  while (length > 0 && data[length - 1] == L'\0') --length;
  // A stored empty string comes back empty, not as the fallback.
  return Text(reinterpret_cast<const char16_t*>(data.data()), length);
}

void Win32UserSettings::Set(const Text& application, const Text& section, const Text& key,
                            const Text& value) {
  HKEY opened = nullptr;
  LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, SectionKey(application, section).c_str(), 0,
                                nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr);
  if (status == ERROR_SUCCESS) {
    // The size is in bytes and includes the NUL: "abc" is stored as 8.
    status = RegSetValueExW(opened, Wide(key).c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(WidePointer(value)),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
  }
  if (status != ERROR_SUCCESS) throw RuntimeError(err::kInvalidCall);
}

}  // namespace qm::win32
