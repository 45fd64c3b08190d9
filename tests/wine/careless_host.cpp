// A host as careless as real ones are, against the registered
// Quillmoor.dll: the DLL loaded and unloaded thousands of times, the last
// reference dropped from a timer while a report waits, NULL pointers and
// nonsense values through the vtable and IDispatch, values nested without
// end, records, objects that are not what a member expects.
//
//   careless_host cycles N     N load/unload cycles, slots and memory flat
//   careless_host calls        members called with nonsense
//   careless_host mta          an MTA client, through the automation marshaller
//   careless_host descriptions N...  the error table has a text for each N
//   careless_host wait FOLDER  the last Release from a timer during the wait
//                              (FOLDER holds the engine stand-in's files)
#include <windows.h>

// After windows.h, which it needs.
#include <psapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Quillmoor_h.h"
#include "check.h"
#include "com_client.h"
#include "core/error.h"
#include "counting_record_info.h"
#include "win32/com/errors.h"

using qm::winetest::Bstr;
using qm::winetest::Check;
using qm::winetest::CheckHr;
using qm::winetest::Hex;
using qm::winetest::Narrow;

namespace {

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

// The same cycle on a thread of its own, which ends before the DLL goes:
// what the thread stored goes with the thread.
DWORD WINAPI CycleOnItsOwnThread(void*) {
  CoInitialize(nullptr);
  _clsReport* report = NewReport();
  if (report != nullptr) {
    BSTR logo = nullptr;
    report->ReportLogoFilename(&logo);
    SysFreeString(logo);
    report->Release();
  }
  CoUninitialize();
  return 0;
}

void RunThreads(int threads) {
  for (int i = 0; i < threads; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, CycleOnItsOwnThread, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CoFreeUnusedLibrariesEx(0, 0);
  }
}

void TestThreads(int threads) {
  // The first threads settle what the system keeps for threads at all.
  RunThreads(20);
  const DWORD slotBefore = NextTlsSlot();
  const SIZE_T bytesBefore = CommittedBytes();
  RunThreads(threads);
  const long long grown =
      static_cast<long long>(CommittedBytes()) - static_cast<long long>(bytesBefore);
  Check(NextTlsSlot() == slotBefore && grown < threads * 1024LL,
        std::to_string(threads) + " threads that used the DLL and ended leave slots and memory",
        "next slot " + std::to_string(slotBefore) + " -> " + std::to_string(NextTlsSlot()) +
            ", grew by " + std::to_string(grown) + " bytes");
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
      {"PrintReport(NULL)",
       [](_clsReport* r, Bstr&, VARIANT&, VARIANT_BOOL&) { return r->PrintReport(nullptr); }},
      {"SetParam(NULL, value)",
       [](_clsReport* r, Bstr&, VARIANT& v, VARIANT_BOOL&) { return r->SetParam(nullptr, &v); }},
      {"SetParam(name, NULL)", [](_clsReport* r, Bstr& t, VARIANT&,
                                  VARIANT_BOOL&) { return r->SetParam(&t.value, nullptr); }},
      {"ReportLogoFilename(NULL)", [](_clsReport* r, Bstr&, VARIANT&,
                                      VARIANT_BOOL&) { return r->ReportLogoFilename(nullptr); }},
      {"NumberFormatWithComma(NULL)",
       [](_clsReport* r, Bstr&, VARIANT&, VARIANT_BOOL&) {
         return r->NumberFormatWithComma(nullptr);
       }},
      {"PrintMemoField(text, text, NULL)",
       [](_clsReport* r, Bstr& t, VARIANT&, VARIANT_BOOL&) {
         return r->PrintMemoField(&t.value, &t.value, nullptr);
       }},
      {"GetCompanyName(NULL)",
       [](_clsReport* r, Bstr&, VARIANT&, VARIANT_BOOL&) { return r->GetCompanyName(nullptr); }},
      {"UseParameter(name, NULL)",
       [](_clsReport* r, Bstr& t, VARIANT&, VARIANT_BOOL&) {
         return r->UseParameter(&t.value, nullptr);
       }},
      {"GetTypeInfo(1)",
       [](_clsReport* r, Bstr&, VARIANT&, VARIANT_BOOL&) {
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
            (hr != DISP_E_EXCEPTION ||
             (!described.empty() && described != "stale" && described != "(null)")),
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

void TestRecord() {
  _clsReport* report = NewReport();
  if (report == nullptr) return;
  qm::winetest::CountingRecordInfo info;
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
  const HRESULT failures[] = {
      DISP_E_PARAMNOTOPTIONAL,         DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH,
      DISP_E_MEMBERNOTFOUND,           E_OUTOFMEMORY,        E_POINTER,
      static_cast<HRESULT>(0x8004FFFF)};
  std::string empty;
  for (HRESULT hr : failures) {
    if (qm::win32::ErrorFromHresult(hr, nullptr, IID_NULL).Description().empty()) {
      empty += " " + Hex(hr);
    }
  }
  Check(empty.empty(), "every automation failure gets a description", "none for" + empty);
}

// ------------------------------------------------- released during the wait

_clsReport* waiting = nullptr;
bool releasedDuringRun = false;

// A form that unloads while the preview is up: the host's last reference
// goes from a timer that the report's wait lets run.
void CALLBACK ReleaseFromTimer(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (waiting == nullptr) return;
  waiting->Release();
  waiting = nullptr;
  releasedDuringRun = true;
}

std::vector<std::wstring> ReadLog(const std::wstring& path) {
  std::vector<std::wstring> lines;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lines;
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  std::wstring line;
  for (char c : bytes) {
    if (c == '\n') {
      if (!line.empty() && line.back() == L'\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
  }
  return lines;
}

void WriteFileText(const std::wstring& path, const char* text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(std::char_traits<char>::length(text)), &written,
            nullptr);
  CloseHandle(file);
}

void TestReleaseDuringWait(const std::wstring& standin) {
  // Two polls of Finished answer False: the wait pauses twice.
  WriteFileText(standin + L"\\engine.ini", "target=0\r\nfinished_after=2\r\n");
  DeleteFileW((standin + L"\\engine.log").c_str());
  waiting = NewReport();
  if (waiting == nullptr) {
    Check(false, "a report object");
    return;
  }
  _clsReport* report = waiting;
  struct Parameter {
    const wchar_t* name;
    VARTYPE type;
    double date;
    const wchar_t* text;
  };
  const Parameter parameters[] = {{L"DateFrom", VT_DATE, 39448, nullptr},  // 1 Jan 2008
                                  {L"DateTo", VT_DATE, 39813, nullptr},    // 31 Dec 2008
                                  {L"sPropertySelect", VT_BSTR, 0, L"('P001','O''B')"},
                                  {L"bTax", VT_BOOL, 0, nullptr}};
  for (const Parameter& parameter : parameters) {
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = parameter.type;
    if (parameter.type == VT_DATE) V_DATE(&value) = parameter.date;
    if (parameter.type == VT_BSTR) V_BSTR(&value) = SysAllocString(parameter.text);
    if (parameter.type == VT_BOOL) V_BOOL(&value) = VARIANT_TRUE;
    SetParam(report, parameter.name, value);
    VariantClear(&value);
  }
  SetTimer(nullptr, 0, 200, ReleaseFromTimer);
  Bstr name(L"Expenses");
  const HRESULT hr = report->PrintReport(&name.value);
  CheckHr(hr, S_OK, "the run whose object was released during its wait ends normally");
  Check(releasedDuringRun, "the host's last reference went while the report waited");
  const std::vector<std::wstring> log = ReadLog(standin + L"\\engine.log");
  size_t finished = 0;
  for (const std::wstring& line : log) finished += line.rfind(L"Finished", 0) == 0 ? 1 : 0;
  Check(finished == 3, "the run waited until the engine finished",
        std::to_string(finished) + " polls");
  Check(!log.empty() && log.back() == L"Released",
        "after the run the object went, and the engine with it",
        log.empty() ? "no log" : Narrow(log.back().c_str()));
}

// ------------------------------------------------------ other apartments

// A client in the multithreaded apartment gets the apartment-threaded object
// through a proxy, which the automation marshaller builds from the type
// library.
// Without the engine's registered type library the marshaller cannot
// describe GetCompanyName's parameter: Wine's then faults inside its proxy
// builder, and the fault comes back to the client as the call's HRESULT.
bool EngineLibraryRegistered() {
  const GUID engine = {
      0xCFDAACE9, 0x1438, 0x11D4, {0x88, 0x3B, 0x20, 0x4C, 0x4F, 0x4F, 0x50, 0x20}};
  ITypeLib* library = nullptr;
  if (FAILED(LoadRegTypeLib(engine, 14, 3, 0, &library))) return false;
  library->Release();
  return true;
}

void TestDispatchFromTheMultithreadedApartment() {
  IDispatch* report = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_clsReport, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&report));
  CheckHr(hr, S_OK, "an MTA client creates clsReport through IDispatch");
  if (report == nullptr) return;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  hr = report->Invoke(0x60030007, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);
  Check(hr == S_OK && V_VT(&result) == VT_BSTR && std::wstring(V_BSTR(&result)) == L"0.00",
        "NumberFormatWithComma through the IDispatch proxy", "hr " + Hex(hr));
  VariantClear(&result);
  report->Release();
}

void TestFromTheMultithreadedApartment() {
  TestDispatchFromTheMultithreadedApartment();
  _clsReport* report = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_clsReport, nullptr, CLSCTX_INPROC_SERVER, IID__clsReport,
                                reinterpret_cast<void**>(&report));
  if (!EngineLibraryRegistered()) {
    std::printf("# without the engine's type library, _clsReport from the MTA: %s\n",
                Hex(hr).c_str());
    if (report != nullptr) report->Release();
    return;
  }
  CheckHr(hr, S_OK, "an MTA client creates clsReport through _clsReport");
  if (report == nullptr) return;
  BSTR format = nullptr;
  hr = report->NumberFormatWithComma(&format);
  Check(hr == S_OK && format != nullptr && std::wstring(format) == L"0.00",
        "the proxy calls through to the object", "hr " + Hex(hr));
  SysFreeString(format);
  Bstr name(L"DateFrom");
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_I4;
  V_I4(&value) = 1;
  report->SetParam(&name.value, &value);
  hr = report->SetParam(&name.value, &value);
  // Wine's proxies carry no error information across apartments.
  CheckHr(hr, static_cast<HRESULT>(0x800A01C9), "a failure comes back through the proxy");
  report->Release();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  CoInitializeEx(nullptr, mode == "mta" ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
  if (mode == "cycles") {
    TestCycles(argc > 2 ? std::atoi(argv[2]) : 1000);
    TestThreads(100);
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
  } else if (mode == "wait" && argc > 2) {
    TestReleaseDuringWait(std::wstring(argv[2], argv[2] + std::char_traits<char>::length(argv[2])));
  } else if (mode == "mta") {
    TestFromTheMultithreadedApartment();
  } else if (mode == "descriptions") {
    TestDescriptions(argv + 2, argc - 2);
  } else {
    Check(false, "a known mode", mode);
  }
  CoUninitialize();
  return qm::winetest::Finish();
}
