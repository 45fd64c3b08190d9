// The registry entries that make an in-process COM class creatable by its
// ProgID: HKCR\<progId>\CLSID and HKCR\CLSID\{clsid} with its ProgID and an
// apartment-threaded InprocServer32.
#pragma once

#include <windows.h>

#include <string>

namespace qm::win32 {

// {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
std::wstring GuidText(REFGUID guid);

// Creates the key under HKEY_CLASSES_ROOT and sets one string value (the
// default value when `name` is null).
bool SetClassesRootString(const std::wstring& key, const wchar_t* name, const std::wstring& value);

// False when any entry could not be written; what was written stays.
bool WriteClassEntries(REFCLSID clsid, const wchar_t* progId, const std::wstring& server);
void RemoveClassEntries(REFCLSID clsid, const wchar_t* progId);

}  // namespace qm::win32
