// DllRegisterServer and DllUnregisterServer: the ProgID, the class and the
// type library, and nothing else.
#include <windows.h>

// After windows.h, which it needs.
#include <olectl.h>

#include <string>

#include "Quillmoor_h.h"
#include "module.h"
#include "platform_win32.h"

namespace {

constexpr wchar_t kProgId[] = L"Quillmoor.clsReport";

std::wstring GuidText(REFGUID guid) {
  // A GUID in braces takes 38 characters and a NUL, so 40 is enough.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// Creates the key and sets one string value (the default value when `name`
// is null).
bool SetString(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &opened, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG result =
      RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  // Closed whether or not the value was written; the result is already held.
  RegCloseKey(opened);
  return result == ERROR_SUCCESS;
}

// Writes the ProgID's link to the class and the class's links to the DLL, the ProgID and the type
// library. The chain stops at the first failure and leaves earlier keys in place, so the caller
// must call RemoveClassEntries.
bool RegisterClassEntries(const std::wstring& path) {
  const std::wstring clsid = GuidText(CLSID_clsReport);
  const std::wstring classKey = L"CLSID\\" + clsid;
  return SetString(kProgId, nullptr, kProgId) &&
         SetString(std::wstring(kProgId) + L"\\CLSID", nullptr, clsid) &&
         SetString(classKey, nullptr, kProgId) &&
         SetString(classKey + L"\\InprocServer32", nullptr, path) &&
         SetString(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
         SetString(classKey + L"\\ProgID", nullptr, kProgId) &&
         SetString(classKey + L"\\TypeLib", nullptr, GuidText(LIBID_Quillmoor));
}

HRESULT RegisterLibrary(const std::wstring& path) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE loads the library without registering it, which leaves that to the explicit call
  // below and its result to this function.
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  hr = RegisterTypeLib(library, const_cast<wchar_t*>(path.c_str()), nullptr);
  library->Release();
  return hr;
}

// Deletes both trees with all their subkeys. Results are ignored, so it also serves after a
// partial registration, when some keys do not exist.
void RemoveClassEntries() {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(CLSID_clsReport)).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
}

}  // namespace

// Registers the class first and the type library second. If either step fails, the class entries
// are taken out again, so a failed call does not leave a ProgID that points at a half-registered
// class.
STDAPI DllRegisterServer() {
  const std::wstring path = qm::win32::ModuleFileName(qm::win32::ModuleHandle());
  if (path.empty()) return HRESULT_FROM_WIN32(GetLastError());
  if (!RegisterClassEntries(path)) {
    RemoveClassEntries();
    return SELFREG_E_CLASS;
  }
  if (FAILED(RegisterLibrary(path))) {
    RemoveClassEntries();
    return SELFREG_E_TYPELIB;
  }
  return S_OK;
}

STDAPI DllUnregisterServer() {
  RemoveClassEntries();
  // Version 1.0, the neutral locale and SYS_WIN32 must match the library that was registered, or
  // it is not found.
  HRESULT hr = UnRegisterTypeLib(LIBID_Quillmoor, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
  // A library that is not registered is as unregistered as it gets.
  if (hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_CANTLOADLIBRARY) hr = S_OK;
  return SUCCEEDED(hr) ? S_OK : SELFREG_E_TYPELIB;
}
