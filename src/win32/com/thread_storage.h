// The DLL's storage of thread_local variables: one TLS slot, each thread's
// variables and the destructors due when the thread ends.
#pragma once

namespace qm::win32 {

// The calling thread ends (DLL_THREAD_DETACH): its variables' destructors
// run and their storage is freed.
void EndThreadStorage();

// The DLL is unloaded (DLL_PROCESS_DETACH by FreeLibrary): every thread's
// variables are destroyed and freed, and the slot goes back to the system.
// Not at process exit, when the process takes everything with it.
void FreeThreadStorage();

}  // namespace qm::win32
