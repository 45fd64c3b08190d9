// A host as careless as real ones are, against the registered
// Quillmoor.dll: the DLL loaded and unloaded thousands of times, the last
// reference dropped from a timer while a report waits, NULL pointers and
// nonsense values through the vtable and IDispatch, values nested without
// end, records, objects that are not what a member expects.
//
//   careless_host cycles N     N load/unload cycles, slots and memory flat
//   careless_host calls        members called with nonsense
//   careless_host wait FOLDER  the last Release from a timer during the wait
//                              (FOLDER holds the engine stand-in's files)
#include <windows.h>
#include <psapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Quillmoor_h.h"
#include "check.h"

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
[[maybe_unused]] std::string TakeErrorDescription() {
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
[[maybe_unused]] void LeaveStaleErrorInfo() {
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

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  CoInitialize(nullptr);
  if (mode == "cycles") {
    TestCycles(argc > 2 ? std::atoi(argv[2]) : 1000);
  } else {
    Check(false, "a known mode", mode);
  }
  CoUninitialize();
  return qm::winetest::Finish();
}
