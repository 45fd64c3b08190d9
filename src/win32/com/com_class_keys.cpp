/*
 * Writes and removes the registry entries through which COM finds a class by its ProgID or its
 * CLSID.
 */
#include "win32/com/com_class_keys.h"

namespace qm::win32 {

std::wstring GuidText(REFGUID guid) {
  // The text form takes 38 characters with its braces, plus the terminator, so 40 are enough.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

bool SetClassesRootString(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &opened, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG result =
      RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
  return result == ERROR_SUCCESS;
}

bool WriteClassEntries(REFCLSID clsid, const wchar_t* progId, const std::wstring& server) {
  const std::wstring classKey = L"CLSID\\" + GuidText(clsid);
  // The chain stops at the first failure and answers false; entries written before it stay in
  // place.
  return SetClassesRootString(progId, nullptr, progId) &&
         SetClassesRootString(std::wstring(progId) + L"\\CLSID", nullptr, GuidText(clsid)) &&
         SetClassesRootString(classKey, nullptr, progId) &&
         SetClassesRootString(classKey + L"\\InprocServer32", nullptr, server) &&
         SetClassesRootString(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
         SetClassesRootString(classKey + L"\\ProgID", nullptr, progId);
}

void RemoveClassEntries(REFCLSID clsid, const wchar_t* progId) {
  // Each call deletes a key with everything below it. The results are ignored, so a key that is
  // already gone does not stop the other from being removed.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(clsid)).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
}

}  // namespace qm::win32
