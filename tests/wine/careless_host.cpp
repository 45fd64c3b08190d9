// A host as careless as real ones are, against the registered
// Quillmoor.dll: the DLL loaded and unloaded thousands of times, the last
// reference dropped from a timer while a report waits, NULL pointers and
// nonsense values through the vtable and IDispatch, values nested without
// end, records, objects that are not what a member expects.
//
//   careless_host cycles N     N load/unload cycles, slots and memory flat
//   careless_host calls        members called with nonsense
//   careless_host descriptions N...  the error table has a text for each N
//   careless_host wait FOLDER  the last Release from a timer during the wait
//                              (FOLDER holds the engine stand-in's files)
#include <windows.h>
#include <psapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Quillmoor_h.h"
#include "check.h"
#include "core/error.h"
#include "errors.h"

using qm::winetest::Check;
using qm::winetest::CheckHr;
using qm::winetest::Hex;

namespace {

struct Bstr {
  BSTR value;
  explicit Bstr(const wchar_t* text) : value(text ? SysAllocString(text) : nullptr) {}
  ~Bstr() { SysFreeString(value); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
};

std::string Narrow(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  std::string result;
  for (; *text; ++text) result += *text < 128 ? static_cast<char>(*text) : '?';
  return result;
}

_clsReport* NewReport() {
  _clsReport* report = nullptr;
  CoCreateInstance(CLSID_clsReport, nullptr, CLSCTX_INPROC_SERVER, IID__clsReport,
                   reinterpret_cast<void**>(&report));
  return report;
}

// The description the thread's error information holds now, "(none)" when
// there is none; reading it clears it.
std::string TakeErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return "(none)";
  BSTR description = nullptr;
  info->GetDescription(&description);
  std::string text = Narrow(description);
  SysFreeString(description);
  info->Release();
  return text;
}

// An unrelated failure that an earlier call left behind.
void LeaveStaleErrorInfo() {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return;
  create->SetDescription(const_cast<LPOLESTR>(L"stale"));
  IErrorInfo* info = nullptr;
  create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  SetErrorInfo(0, info);
  info->Release();
  create->Release();
}

HRESULT SetParam(_clsReport* report, const wchar_t* name, VARIANT value) {
  Bstr key(name);
  return report->SetParam(&key.value, &value);
}

// ------------------------------------------------------------ load, unload

// The index the next TLS slot would get: it only climbs when slots leak.
DWORD NextTlsSlot() {
  const DWORD slot = TlsAlloc();
  TlsFree(slot);
  return slot;
}

// The process's committed memory.
SIZE_T CommittedBytes() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PagefileUsage;
}

// One cycle as a host runs it: an object that stores a parameter on this
// thread, released, and the DLL unloaded.
bool LoadUseUnload() {
  _clsReport* report = NewReport();
  if (report == nullptr) return false;
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_I4;
  V_I4(&value) = 1;
  SetParam(report, L"DateFrom", value);
  Bstr name(L"bOwner");
  VARIANT_BOOL used = VARIANT_FALSE;
  report->UseParameter(&name.value, &used);
  // The settings lookup fills the thread's module data.
  BSTR logo = nullptr;
  report->ReportLogoFilename(&logo);
  SysFreeString(logo);
  report->Release();
  CoFreeUnusedLibrariesEx(0, 0);
  return GetModuleHandleW(L"Quillmoor.dll") == nullptr;
}

void TestCycles(int cycles) {
  // The first cycles settle what the system keeps once per process.
  const int warmUp = 50;
  bool unloaded = true;
  for (int i = 0; i < warmUp; ++i) unloaded = LoadUseUnload() && unloaded;
  const DWORD slotBefore = NextTlsSlot();
  const SIZE_T bytesBefore = CommittedBytes();
  for (int i = 0; i < cycles; ++i) unloaded = LoadUseUnload() && unloaded;
  const DWORD slotAfter = NextTlsSlot();
  const SIZE_T bytesAfter = CommittedBytes();
  Check(unloaded, "every cycle unloads the DLL");
  Check(slotAfter == slotBefore, std::to_string(cycles) + " cycles leave no TLS slot behind",
        "next slot " + std::to_string(slotBefore) + " before, " + std::to_string(slotAfter) +
            " after");
  // A slot's bookkeeping was 4.5 KB a cycle; the system's own loader keeps
  // a few bytes.
  const long long grown = static_cast<long long>(bytesAfter) - static_cast<long long>(bytesBefore);
  Check(grown < cycles * 256LL, std::to_string(cycles) + " cycles leave the memory flat",
        "grew by " + std::to_string(grown) + " bytes");
  std::printf("# %d cycles: next TLS slot %lu -> %lu, committed bytes %lu -> %lu\n", cycles,
              slotBefore, slotAfter, static_cast<unsigned long>(bytesBefore),
              static_cast<unsigned long>(bytesAfter));
}

// ------------------------------------------------------ nonsense calls

constexpr HRESULT kInvalidCall = static_cast<HRESULT>(0x800A0005);
constexpr HRESULT kTypeMismatch = static_cast<HRESULT>(0x800A000D);

// Every failure leaves error information of its own, every success none.
void TestErrorInfoIsNeverStale(_clsReport* report) {
  Bstr text(L"x");
  VARIANT value;
  VariantInit(&value);
  VARIANT_BOOL answer = 0;
  struct Case {
    const char* name;
    HRESULT (*call)(_clsReport*, Bstr&, VARIANT&, VARIANT_BOOL&);
  };
  const Case failures[] = {
      {"PrintReport(NULL)", [](_clsReport* r, Bstr&, VARIANT&, VARIANT_BOOL&) {
         return r->PrintReport(nullptr);
       }},
      {"SetParam(NULL, value)", [](_clsReport* r, Bstr&, VARIANT& v, VARIANT_BOOL&) {
         return r->SetParam(nullptr, &v);
       }},
      {"SetParam(name, NULL)", [](_clsReport* r, Bstr& t, VARIANT&, VARIANT_BOOL&) {
         return r->SetParam(&t.value, nullptr);
       }},
      {"ReportLogoFilename(NULL)", [](_clsReport* r, Bstr&, VARIANT&, VARIANT_BOOL&) {
         return r->ReportLogoFilename(nullptr);
       }},
      {"NumberFormatWithComma(NULL)", [](_clsReport* r, Bstr&, VARIANT&, VARIANT_BOOL&) {
         return r->NumberFormatWithComma(nullptr);
       }},
      {"PrintMemoField(text, text, NULL)", [](_clsReport* r, Bstr& t, VARIANT&, VARIANT_BOOL&) {
         return r->PrintMemoField(&t.value, &t.value, nullptr);
       }},
      {"GetCompanyName(NULL)", [](_clsReport* r, Bstr&, VARIANT&, VARIANT_BOOL&) {
         return r->GetCompanyName(nullptr);
       }},
      {"UseParameter(name, NULL)", [](_clsReport* r, Bstr& t, VARIANT&, VARIANT_BOOL&) {
         return r->UseParameter(&t.value, nullptr);
       }},
      {"GetTypeInfo(1)", [](_clsReport* r, Bstr&, VARIANT&, VARIANT_BOOL&) {
         ITypeInfo* info = nullptr;
         return r->GetTypeInfo(1, 0, &info);
       }},
  };
  for (const Case& item : failures) {
    LeaveStaleErrorInfo();
    const HRESULT hr = item.call(report, text, value, answer);
    const std::string description = TakeErrorDescription();
    Check(FAILED(hr) && description != "stale" && description != "(none)",
          std::string(item.name) + " fails with error information of its own",
          "hr " + Hex(hr) + ", description \"" + description + "\"");
  }

  // Through IDispatch a by-reference string whose reference is NULL.
  DISPID printReport = 0x60030000;
  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_BSTR | VT_BYREF;
  V_BSTRREF(&argument) = nullptr;
  DISPPARAMS params = {&argument, nullptr, 1, 0};
  EXCEPINFO exception = {};
  LeaveStaleErrorInfo();
  HRESULT hr = report->Invoke(printReport, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                              &exception, nullptr);
  const std::string left = TakeErrorDescription();
  const std::string described = Narrow(exception.bstrDescription);
  Check(FAILED(hr) && left != "stale" &&
            (hr != DISP_E_EXCEPTION || (exception.bstrDescription != nullptr && !described.empty())),
        "Invoke PrintReport with a NULL string reference fails with a description of its own",
        "hr " + Hex(hr) + ", exception \"" + described + "\", error information \"" + left + "\"");
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);

  // An argument list the member cannot take.
  LeaveStaleErrorInfo();
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  hr = report->Invoke(printReport, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
  const std::string refused = TakeErrorDescription();
  Check(FAILED(hr) && refused != "stale" && refused != "(none)",
        "Invoke PrintReport without its argument fails with error information of its own",
        "hr " + Hex(hr) + ", \"" + refused + "\"");

  LeaveStaleErrorInfo();
  BSTR format = nullptr;
  hr = report->NumberFormatWithComma(&format);
  SysFreeString(format);
  Check(hr == S_OK && TakeErrorDescription() == "(none)",
        "a member that succeeds leaves no error information");
}

// An array of variants whose only element is the next array, `depth` deep.
VARIANT NestedArray(int depth) {
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_I4;
  V_I4(&value) = 1;
  for (int i = 0; i < depth; ++i) {
    SAFEARRAYBOUND bound = {1, 0};
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 1, &bound);
    VARIANT* slot = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&slot));
    *slot = value;  // the array takes over the inner value
    SafeArrayUnaccessData(array);
    VariantInit(&value);
    V_VT(&value) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&value) = array;
  }
  return value;
}

// Frees the arrays one level at a time: the system's own clean-up recurses,
// and would overflow the stack here.
void FreeNested(VARIANT& value) {
  while (V_VT(&value) == (VT_ARRAY | VT_VARIANT)) {
    SAFEARRAY* array = V_ARRAY(&value);
    VARIANT* slot = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&slot));
    value = *slot;
    VariantInit(slot);
    SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
  }
  VariantClear(&value);
}

void TestNesting(_clsReport* report) {
  struct Case {
    const wchar_t* name;
    int depth;
    HRESULT expected;
  };
  const Case cases[] = {{L"Shallow", 40, S_OK}, {L"Deep", 7000, kInvalidCall}};
  for (const Case& item : cases) {
    VARIANT value = NestedArray(item.depth);
    const HRESULT hr = SetParam(report, item.name, value);
    const std::string description = TakeErrorDescription();
    Check(hr == item.expected && (hr == S_OK || description != "(none)"),
          "SetParam with arrays nested " + std::to_string(item.depth) + " deep",
          "hr " + Hex(hr) + ", \"" + description + "\"");
    FreeNested(value);
  }

  VARIANT itself;
  V_VT(&itself) = VT_VARIANT | VT_BYREF;
  V_VARIANTREF(&itself) = &itself;
  HRESULT hr = SetParam(report, L"Itself", itself);
  std::string description = TakeErrorDescription();
  Check(hr == kInvalidCall && description != "(none)",
        "SetParam with a reference to itself is error 5", "hr " + Hex(hr) + ", " + description);

  // Two references that lead to each other.
  VARIANT first;
  VARIANT second;
  V_VT(&first) = VT_VARIANT | VT_BYREF;
  V_VARIANTREF(&first) = &second;
  V_VT(&second) = VT_VARIANT | VT_BYREF;
  V_VARIANTREF(&second) = &first;
  hr = SetParam(report, L"Circle", first);
  description = TakeErrorDescription();
  Check(hr == kInvalidCall && description != "(none)",
        "SetParam with references in a circle is error 5", "hr " + Hex(hr) + ", " + description);
}

// A record type that counts what is done with its records.
class CountingRecordInfo : public IRecordInfo {
 public:
  long copies = 0;
  long clears = 0;

  STDMETHODIMP QueryInterface(REFIID iid, void** result) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IRecordInfo)) {
      *result = this;
      AddRef();
      return S_OK;
    }
    *result = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override { return --references_; }
  STDMETHODIMP RecordInit(PVOID record) override {
    *static_cast<LONG*>(record) = 0;
    return S_OK;
  }
  STDMETHODIMP RecordClear(PVOID) override {
    ++clears;
    return S_OK;
  }
  STDMETHODIMP RecordCopy(PVOID from, PVOID to) override {
    ++copies;
    *static_cast<LONG*>(to) = *static_cast<LONG*>(from);
    return S_OK;
  }
  STDMETHODIMP GetGuid(GUID* guid) override {
    *guid = GUID_NULL;
    return S_OK;
  }
  STDMETHODIMP GetName(BSTR* name) override {
    *name = SysAllocString(L"Counted");
    return S_OK;
  }
  STDMETHODIMP GetSize(ULONG* size) override {
    *size = sizeof(LONG);
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(ITypeInfo** info) override {
    *info = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetField(PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetFieldNoCopy(PVOID, LPCOLESTR, VARIANT*, PVOID*) override { return E_NOTIMPL; }
  STDMETHODIMP PutField(ULONG, PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP PutFieldNoCopy(ULONG, PVOID, LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetFieldNames(ULONG* count, BSTR*) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP_(BOOL) IsMatchingType(IRecordInfo* other) override { return other == this; }
  STDMETHODIMP_(PVOID) RecordCreate() override { return CoTaskMemAlloc(sizeof(LONG)); }
  STDMETHODIMP RecordCreateCopy(PVOID from, PVOID* to) override {
    *to = RecordCreate();
    return RecordCopy(from, *to);
  }
  STDMETHODIMP RecordDestroy(PVOID record) override {
    RecordClear(record);
    CoTaskMemFree(record);
    return S_OK;
  }

 private:
  long references_ = 1;
};

void TestRecord() {
  _clsReport* report = NewReport();
  if (report == nullptr) return;
  CountingRecordInfo info;
  LONG record = 42;
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_RECORD;
  V_RECORD(&value) = &record;
  V_RECORDINFO(&value) = &info;
  CheckHr(SetParam(report, L"Record", value), S_OK, "SetParam stores a record as it comes");
  Check(info.copies == 1, "the record is copied once", std::to_string(info.copies));
  report->Release();
  Check(info.clears >= 1, "releasing the object clears the stored copy",
        std::to_string(info.clears));
}

// The member is typed, a late-bound caller is not: an object that is not the
// engine's Report is refused before anything is asked of it.
void TestCompanyNameOfAForeignObject(_clsReport* report) {
  Report* notAnEngine = reinterpret_cast<Report*>(report);
  const HRESULT hr = report->GetCompanyName(&notAnEngine);
  const std::string description = TakeErrorDescription();
  Check(hr == kTypeMismatch && description == "Type mismatch",
        "GetCompanyName with the report object itself is error 13",
        "hr " + Hex(hr) + ", " + description);
}

// Every number the code can raise (as run-tests gathers them from the
// sources) has its text in the error table, and so do the automation
// failures that become numbers of the runtime.
void TestDescriptions(char** numbers, int count) {
  std::string missing;
  for (int i = 0; i < count; ++i) {
    const int number = std::atoi(numbers[i]);
    if (qm::StandardDescription(number).empty()) missing += " " + std::to_string(number);
  }
  Check(count > 0 && missing.empty(),
        "every one of " + std::to_string(count) + " raised numbers has a description",
        "none for" + missing);
  const HRESULT failures[] = {DISP_E_PARAMNOTOPTIONAL, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH,
                              DISP_E_MEMBERNOTFOUND, E_OUTOFMEMORY, E_POINTER,
                              static_cast<HRESULT>(0x8004FFFF)};
  std::string empty;
  for (HRESULT hr : failures) {
    if (qm::win32::ErrorFromHresult(hr, nullptr, IID_NULL).Description().empty()) {
      empty += " " + Hex(hr);
    }
  }
  Check(empty.empty(), "every automation failure gets a description", "none for" + empty);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  CoInitialize(nullptr);
  if (mode == "cycles") {
    TestCycles(argc > 2 ? std::atoi(argv[2]) : 1000);
  } else if (mode == "calls") {
    _clsReport* report = NewReport();
    Check(report != nullptr, "a report object");
    if (report != nullptr) {
      TestErrorInfoIsNeverStale(report);
      TestNesting(report);
      TestCompanyNameOfAForeignObject(report);
      report->Release();
    }
    TestRecord();
  } else if (mode == "descriptions") {
    TestDescriptions(argv + 2, argc - 2);
  } else {
    Check(false, "a known mode", mode);
  }
  CoUninitialize();
  return qm::winetest::Finish();
}
