#include "standin_server.h"

#include <cstdio>
#include <new>
#include <vector>

#include "utf8_log.h"
#include "win32/com/com_class_keys.h"

namespace standin {

HMODULE& Module() {
  static HMODULE module = nullptr;
  return module;
}

// Atomic, since objects may come and go on several threads. Being a local static, it is ready at
// its first use.
std::atomic<long>& Objects() {
  static std::atomic<long> objects{0};
  return objects;
}

namespace {

std::wstring ModulePath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(Module(), path, MAX_PATH);
  return path;
}

class ClassFactory final : public qm::win32::ComObject<IClassFactory> {
 public:
  // The factory counts as an object too, so the DLL stays loaded while a client holds it.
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

}  // namespace

std::wstring Folder() {
  const std::wstring path = ModulePath();
  // The + 1 keeps the trailing backslash, so a file name can be appended directly. A path without
  // one gives an empty folder.
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

void AppendLine(const wchar_t* file, const std::wstring& line) {
  winetest::AppendLogLine(Folder() + file, line);
}

bool ReadContent(const std::wstring& path, std::string& content) {
  FILE* stream = _wfopen(path.c_str(), L"rb");
  if (stream == nullptr) return false;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) content.append(buffer, got);
  std::fclose(stream);
  return true;
}

std::wstring Wide(const std::string& text) {
  // The first call only measures; an empty text gives size 0 and an empty result.
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

std::vector<std::wstring> ReadLines(const wchar_t* file) {
  std::vector<std::wstring> lines;
  std::string content;
  if (!ReadContent(Folder() + file, content)) return lines;
  // A UTF-8 byte order mark would otherwise become part of the first key.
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
    // Splits at the first equals sign, so a value may contain more of them. Blanks are kept, and
    // the last of several equal keys wins.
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
      // The thread's error slot takes its own reference, so the local one is released. The scode
      // is returned even when no error object could be made.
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
  return qm::win32::HandOutNew(new (std::nothrow) ClassFactory(create), iid, result);
}

HRESULT RegisterClass(REFCLSID clsid, const wchar_t* progId) {
  return qm::win32::WriteClassEntries(clsid, progId, ModulePath()) ? S_OK : E_ACCESSDENIED;
}

HRESULT UnregisterClass(REFCLSID clsid, const wchar_t* progId) {
  qm::win32::RemoveClassEntries(clsid, progId);
  return S_OK;
}

}  // namespace standin
