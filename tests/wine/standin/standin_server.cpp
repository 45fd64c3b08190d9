#include "standin_server.h"

#include <cstdio>
#include <new>
#include <vector>

namespace standin {

HMODULE& Module() {
  static HMODULE module = nullptr;
  return module;
}

std::atomic<long>& Objects() {
  static std::atomic<long> objects{0};
  return objects;
}

std::wstring Folder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(Module(), path, MAX_PATH);
  std::wstring folder = path;
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

namespace {

std::string Utf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string result(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

std::wstring Wide(const std::string& text) {
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

class ClassFactory final : public qm::win32::ComObject<IClassFactory> {
 public:
  explicit ClassFactory(Creator create) : create_(create) { ++Objects(); }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** result) override {
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return create_(iid, result);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) {
      ++Objects();
    } else {
      --Objects();
    }
    return S_OK;
  }

 private:
  ~ClassFactory() override { --Objects(); }
  void* Find(REFIID iid) override {
    return IsEqualIID(iid, IID_IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
  }

  Creator create_;
};

std::wstring GuidText(REFCLSID clsid) {
  wchar_t text[40] = {};
  StringFromGUID2(clsid, text, 40);
  return text;
}

bool SetDefault(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG status =
      RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

}  // namespace

void AppendLine(const wchar_t* file, const std::wstring& line) {
  const std::string bytes = Utf8(line) + "\r\n";
  HANDLE handle = CreateFileW((Folder() + file).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(handle);
}

std::vector<std::wstring> ReadLines(const wchar_t* file) {
  std::vector<std::wstring> lines;
  FILE* stream = _wfopen((Folder() + file).c_str(), L"rb");
  if (stream == nullptr) return lines;
  std::string content;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) content.append(buffer, got);
  std::fclose(stream);
  if (content.rfind("\xEF\xBB\xBF", 0) == 0) content.erase(0, 3);
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(Wide(line));
    start = end + 1;
  }
  return lines;
}

std::map<std::wstring, std::wstring> ReadSettings(const wchar_t* file) {
  std::map<std::wstring, std::wstring> settings;
  for (const std::wstring& line : ReadLines(file)) {
    const size_t equals = line.find(L'=');
    if (equals != std::wstring::npos) settings[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return settings;
}

long SettingNumber(const std::map<std::wstring, std::wstring>& settings, const wchar_t* key,
                   long fallback) {
  auto found = settings.find(key);
  return found == settings.end() ? fallback : std::wcstol(found->second.c_str(), nullptr, 10);
}

std::wstring Hex(HRESULT hr) {
  wchar_t text[16];
  std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

void Fill(EXCEPINFO* exception, const Failure& failure) {
  if (exception == nullptr) return;
  *exception = {};
  exception->scode = failure.scode;
  exception->bstrDescription = SysAllocString(failure.description.c_str());
  exception->bstrSource = SysAllocString(failure.source.c_str());
}

HRESULT Raise(const Failure& failure, REFIID iid) {
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    create->SetGUID(iid);
    create->SetDescription(const_cast<LPOLESTR>(failure.description.c_str()));
    create->SetSource(const_cast<LPOLESTR>(failure.source.c_str()));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  return failure.scode;
}

HRESULT GetClassObject(REFCLSID asked, REFCLSID served, Creator create, REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (!IsEqualCLSID(asked, served)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory(create);
  if (factory == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(iid, result);
  factory->Release();
  return hr;
}

HRESULT RegisterClass(REFCLSID clsid, const wchar_t* progId) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(Module(), path, MAX_PATH);
  const std::wstring classKey = L"CLSID\\" + GuidText(clsid);
  bool ok = SetDefault(classKey, nullptr, progId) &&
            SetDefault(classKey + L"\\InprocServer32", nullptr, path) &&
            SetDefault(classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
            SetDefault(classKey + L"\\ProgID", nullptr, progId) &&
            SetDefault(std::wstring(progId) + L"\\CLSID", nullptr, GuidText(clsid));
  return ok ? S_OK : E_ACCESSDENIED;
}

HRESULT UnregisterClass(REFCLSID clsid, const wchar_t* progId) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + GuidText(clsid)).c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
  return S_OK;
}

}  // namespace standin
