// The server module: its handle, and the counts that decide whether the DLL
// may be unloaded.
#pragma once

#include <windows.h>

namespace qm::win32 {

// The DLL's own module handle, as DllMain received it.
HMODULE ModuleHandle();

// Every live object and every IClassFactory::LockServer(TRUE) holds the
// module once.
void LockModule();
void UnlockModule();

}  // namespace qm::win32
