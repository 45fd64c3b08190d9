// What both stand-in servers share: their folder (where they read their
// control files and write their call logs), UTF-8 log lines, key=value
// control files, a class factory and registration under a ProgID. Their
// objects count themselves in Objects() and share the product's COM base.
#pragma once

#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "win32/com/com_object.h"

namespace standin {

// The module that DllMain received.
HMODULE& Module();
std::atomic<long>& Objects();

// The folder of the stand-in's own DLL, with a trailing backslash.
std::wstring Folder();

// Appends one line, as UTF-8 with CR LF, to the file in Folder().
void AppendLine(const wchar_t* file, const std::wstring& line);

// The bytes of the file at `path`; false when it cannot be read.
bool ReadContent(const std::wstring& path, std::string& content);
std::wstring Wide(const std::string& utf8);

// The lines of a UTF-8 file in Folder(), without their line ends; none when
// the file is missing.
std::vector<std::wstring> ReadLines(const wchar_t* file);

// key=value lines of a control file in Folder().
std::map<std::wstring, std::wstring> ReadSettings(const wchar_t* file);
long SettingNumber(const std::map<std::wstring, std::wstring>& settings, const wchar_t* key,
                   long fallback);

std::wstring Hex(HRESULT hr);

// A failure that a member hands back through EXCEPINFO.
struct Failure {
  HRESULT scode;
  std::wstring description;
  std::wstring source;
};
void Fill(EXCEPINFO* exception, const Failure& failure);
// Sets the thread's error information and answers the failure's HRESULT,
// for members reached through the vtable.
HRESULT Raise(const Failure& failure, REFIID iid);

// The one creatable class of a stand-in: `create` makes an object and hands
// it out through the asked interface.
using Creator = HRESULT (*)(REFIID iid, void** result);
HRESULT GetClassObject(REFCLSID asked, REFCLSID served, Creator create, REFIID iid, void** result);

// HKCR\CLSID\{clsid}\InprocServer32 (apartment) and HKCR\<progId>\CLSID.
HRESULT RegisterClass(REFCLSID clsid, const wchar_t* progId);
HRESULT UnregisterClass(REFCLSID clsid, const wchar_t* progId);

}  // namespace standin
