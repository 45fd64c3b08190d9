// The DLL's entry points: DllMain, DllGetClassObject, DllCanUnloadNow.
#include "module.h"

#include <atomic>

#include "Quillmoor_h.h"
#include "class_factory.h"
#include "com_reference.h"
#include "platform_win32.h"

namespace qm::win32 {

namespace {
HMODULE module = nullptr;
std::atomic<long> locks{0};
}  // namespace

HMODULE ModuleHandle() { return module; }
void LockModule() { ++locks; }
void UnlockModule() { --locks; }

}  // namespace qm::win32

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    qm::win32::module = instance;
    qm::win32::InstallWin32Platform(instance);
  }
  // Nothing is released on detach: the objects the core still holds belong
  // to COM servers that must not be called under the loader lock, and at
  // process exit they are gone with the process anyway.
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_clsReport)) return CLASS_E_CLASSNOTAVAILABLE;
  return qm::win32::ClassFactory::Create(iid, result);
}

// The module data of a thread keeps its database and engine objects between
// reports; while any such reference lives, unloading would release it from
// FreeLibrary under the loader lock, so the DLL stays.
STDAPI DllCanUnloadNow() {
  return qm::win32::locks == 0 && qm::win32::LiveComReferences() == 0 ? S_OK : S_FALSE;
}
