// DllRegisterServer and DllUnregisterServer: the ProgID, the class and the
// type library, and nothing else.
#include <windows.h>

// After windows.h, which it needs.
#include <olectl.h>

#include <string>

#include "Quillmoor_h.h"
#include "win32/com/com_class_keys.h"
#include "win32/com/module.h"
#include "win32/platform/platform_win32.h"

namespace {

constexpr wchar_t kProgId[] = L"Quillmoor.clsReport";

bool RegisterClassEntries(const std::wstring& path) {
  using namespace qm::win32;
  return WriteClassEntries(CLSID_clsReport, kProgId, path) &&
         SetClassesRootString(L"CLSID\\" + GuidText(CLSID_clsReport) + L"\\TypeLib", nullptr,
                              GuidText(LIBID_Quillmoor));
}

HRESULT RegisterLibrary(const std::wstring& path) {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  hr = RegisterTypeLib(library, const_cast<wchar_t*>(path.c_str()), nullptr);
  library->Release();
  return hr;
}

void RemoveClassEntries() { qm::win32::RemoveClassEntries(CLSID_clsReport, kProgId); }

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

// Whether our type library is registered at all: the systems differ in how
// UnRegisterTypeLib answers for one that is not.
bool LibraryIsRegistered() {
  BSTR path = nullptr;
  const HRESULT hr = QueryPathOfRegTypeLib(LIBID_Quillmoor, 1, 0, LOCALE_NEUTRAL, &path);
  SysFreeString(path);
  return SUCCEEDED(hr);
}

}  // namespace

STDAPI DllUnregisterServer() {
  RemoveClassEntries();
  // What is already absent counts as removed: a second unregistration
  // succeeds like the first.
  if (!LibraryIsRegistered()) return S_OK;
  HRESULT hr = UnRegisterTypeLib(LIBID_Quillmoor, 1, 0, LOCALE_NEUTRAL, SYS_WIN32);
  if (hr == TYPE_E_LIBNOTREGISTERED || hr == TYPE_E_REGISTRYACCESS) hr = S_OK;
  return SUCCEEDED(hr) ? S_OK : SELFREG_E_TYPELIB;
}
