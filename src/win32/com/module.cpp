// The DLL's entry points: DllMain, DllGetClassObject, DllCanUnloadNow.
#include "win32/com/module.h"

#include <atomic>

#include "Quillmoor_h.h"
#include "win32/com/class_factory.h"
#include "win32/objects/cls_report_object.h"
#include "win32/com/com_reference.h"
#include "win32/platform/platform_win32.h"
#include "win32/com/thread_storage.h"

// The C++ runtime's own release of what it keeps for the life of the
// module; it declares it for memory checkers only.
namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace qm::win32 {

namespace {
HMODULE module = nullptr;
std::atomic<long> locks{0};
}  // namespace

HMODULE ModuleHandle() { return module; }
void LockModule() { ++locks; }
void UnlockModule() { --locks; }

}  // namespace qm::win32

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      qm::win32::module = instance;
      qm::win32::InstallWin32Platform(instance);
      break;
    case DLL_THREAD_DETACH:
      qm::win32::EndThreadStorage();
      break;
    case DLL_PROCESS_DETACH:
      // FreeLibrary (no reserved argument) only unloads us once no outside
      // object is referenced, so what the threads' module data holds is
      // plain memory. At process exit the objects the core still holds
      // belong to COM servers that must not be called under the loader
      // lock, and the process takes everything with it.
      if (reserved == nullptr) {
        qm::win32::FreeThreadStorage();
        // The type library's memory belongs to oleaut32, which we import
        // and which stays loaded until after us.
        qm::win32::ReleaseSharedTypeInfo();
        // The C++ runtime's reserve for throwing when memory is short.
        __gnu_cxx::__freeres();
      }
      break;
    default:
      break;
  }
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
