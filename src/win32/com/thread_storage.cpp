// The storage behind the core's thread_local module data, in one TLS slot
// that the DLL owns, and the guards of function-local statics.
//
// The compiler reaches thread_local variables through __emutls_get_address,
// registers their destructors with __cxa_thread_atexit and guards the first
// initialisation of a local static with __cxa_guard_acquire. The runtime's
// own versions go through the statically linked thread library, which takes
// a TLS slot and a block of bookkeeping for the thread and never gives them
// back: every unload of the DLL would leak both, and a host that loads and
// unloads us often enough runs out of slots. Defining all of them here keeps
// that library's thread part out of the link, and the DLL frees everything
// when it is unloaded.
#include "win32/com/thread_storage.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// What the compiler emits for each thread_local variable.
struct EmutlsObject {
  size_t size;
  size_t align;
  union {
    uintptr_t index;  // 1-based once assigned; 0 before the first use
    void* pointer;
  } location;
  void* initial;  // the variable's initial bytes, or null for zeros
};

// Destructors are called as members are on 32-bit x86 (the object in ECX),
// as the runtime's own declaration says; the compiler frowns on the
// convention outside a class.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
using Destructor = void(__thiscall*)(void*);
#pragma GCC diagnostic pop

struct PendingDestructor {
  Destructor destructor;
  void* object;
};

// One thread's variables and the destructors that are due when it ends; all
// of them are linked, so that an unload can free every thread's.
struct ThreadData {
  void** variables = nullptr;  // by index - 1
  size_t variableCount = 0;
  PendingDestructor* destructors = nullptr;
  size_t destructorCount = 0;
  ThreadData* next = nullptr;
  ThreadData* previous = nullptr;
};

SRWLOCK lock = SRWLOCK_INIT;
DWORD slot = TLS_OUT_OF_INDEXES;
uintptr_t lastIndex = 0;
ThreadData* threads = nullptr;

// As the runtime's own: a thread_local has no way to report failure.
[[noreturn]] void OutOfStorage() { std::abort(); }

// The DLL's slot; allocated at the first use, unless `create` is false.
DWORD Slot(bool create) {
  if (const DWORD known = __atomic_load_n(&slot, __ATOMIC_ACQUIRE); known != TLS_OUT_OF_INDEXES) {
    return known;
  }
  AcquireSRWLockExclusive(&lock);
  if (slot == TLS_OUT_OF_INDEXES && create) __atomic_store_n(&slot, TlsAlloc(), __ATOMIC_RELEASE);
  const DWORD index = slot;
  ReleaseSRWLockExclusive(&lock);
  if (index == TLS_OUT_OF_INDEXES && create) OutOfStorage();
  return index;
}

ThreadData* CurrentThread(bool create) {
  const DWORD index = Slot(create);
  if (index == TLS_OUT_OF_INDEXES) return nullptr;
  auto* data = static_cast<ThreadData*>(TlsGetValue(index));
  if (data != nullptr || !create) return data;
  data = static_cast<ThreadData*>(std::calloc(1, sizeof(ThreadData)));
  if (data == nullptr) OutOfStorage();
  AcquireSRWLockExclusive(&lock);
  data->next = threads;
  if (threads != nullptr) threads->previous = data;
  threads = data;
  ReleaseSRWLockExclusive(&lock);
  TlsSetValue(index, data);
  return data;
}

uintptr_t IndexOf(EmutlsObject* object) {
  if (const uintptr_t known = __atomic_load_n(&object->location.index, __ATOMIC_ACQUIRE)) {
    return known;
  }
  AcquireSRWLockExclusive(&lock);
  if (object->location.index == 0) {
    __atomic_store_n(&object->location.index, ++lastIndex, __ATOMIC_RELEASE);
  }
  const uintptr_t index = object->location.index;
  ReleaseSRWLockExclusive(&lock);
  return index;
}

void* NewVariable(const EmutlsObject* object) {
  const size_t align = object->align < sizeof(void*) ? sizeof(void*) : object->align;
  // An empty variable still needs an address of its own.
  void* variable = _aligned_malloc(object->size == 0 ? align : object->size, align);
  if (variable == nullptr) OutOfStorage();
  if (object->initial != nullptr) {
    std::memcpy(variable, object->initial, object->size);
  } else {
    std::memset(variable, 0, object->size);
  }
  return variable;
}

// Runs the thread's destructors, newest first, and frees its variables.
void EndThread(ThreadData* data) {
  // A destructor may touch another thread_local and so register more.
  while (data->destructorCount > 0) {
    const PendingDestructor due = data->destructors[--data->destructorCount];
    due.destructor(due.object);
  }
  std::free(data->destructors);
  for (size_t i = 0; i < data->variableCount; ++i) _aligned_free(data->variables[i]);
  std::free(data->variables);
  AcquireSRWLockExclusive(&lock);
  if (data->previous != nullptr) data->previous->next = data->next;
  if (data->next != nullptr) data->next->previous = data->previous;
  if (threads == data) threads = data->next;
  ReleaseSRWLockExclusive(&lock);
  std::free(data);
}

}  // namespace

extern "C" void* __emutls_get_address(EmutlsObject* object) {
  const uintptr_t index = IndexOf(object);
  ThreadData* data = CurrentThread(true);
  if (index > data->variableCount) {
    const size_t count = index + 8;
    auto* grown = static_cast<void**>(std::realloc(data->variables, count * sizeof(void*)));
    if (grown == nullptr) OutOfStorage();
    std::memset(grown + data->variableCount, 0, (count - data->variableCount) * sizeof(void*));
    data->variables = grown;
    data->variableCount = count;
  }
  void*& variable = data->variables[index - 1];
  if (variable == nullptr) variable = NewVariable(object);
  return variable;
}

extern "C" int __cxa_thread_atexit(Destructor destructor, void* object, void*) {
  ThreadData* data = CurrentThread(true);
  auto* grown = static_cast<PendingDestructor*>(
      std::realloc(data->destructors, (data->destructorCount + 1) * sizeof(PendingDestructor)));
  if (grown == nullptr) return -1;
  data->destructors = grown;
  data->destructors[data->destructorCount++] = {destructor, object};
  return 0;
}

// The guard of a local static: its first byte tells that the static is
// initialised, its second that a thread is initialising it.
SRWLOCK guardLock = SRWLOCK_INIT;
CONDITION_VARIABLE guardDone = CONDITION_VARIABLE_INIT;

bool GuardDone(const volatile char* guard) {
  return __atomic_load_n(&guard[0], __ATOMIC_ACQUIRE) != 0;
}

extern "C" int __cxa_guard_acquire(volatile char* guard) {
  if (GuardDone(guard)) return 0;
  AcquireSRWLockExclusive(&guardLock);
  for (;;) {
    if (GuardDone(guard)) {
      ReleaseSRWLockExclusive(&guardLock);
      return 0;
    }
    if (guard[1] == 0) {
      guard[1] = 1;
      ReleaseSRWLockExclusive(&guardLock);
      return 1;
    }
    SleepConditionVariableSRW(&guardDone, &guardLock, INFINITE, 0);
  }
}

extern "C" void __cxa_guard_release(volatile char* guard) {
  AcquireSRWLockExclusive(&guardLock);
  guard[1] = 0;
  __atomic_store_n(&guard[0], 1, __ATOMIC_RELEASE);
  ReleaseSRWLockExclusive(&guardLock);
  WakeAllConditionVariable(&guardDone);
}

// The initialiser threw: the next thread tries again.
extern "C" void __cxa_guard_abort(volatile char* guard) {
  AcquireSRWLockExclusive(&guardLock);
  guard[1] = 0;
  ReleaseSRWLockExclusive(&guardLock);
  WakeAllConditionVariable(&guardDone);
}

// The unwinder's one-time set-up, which would otherwise take the thread
// library's slot as well: 0 not run, 1 running, 2 done.
extern "C" int pthread_once(volatile long* once, void (*initialise)()) {
  for (;;) {
    const long state = InterlockedCompareExchange(once, 1, 0);
    if (state == 2) return 0;
    if (state == 0) {
      initialise();
      InterlockedExchange(once, 2);
      return 0;
    }
    SwitchToThread();
  }
}

namespace qm::win32 {

void EndThreadStorage() {
  if (ThreadData* data = CurrentThread(false)) {
    TlsSetValue(Slot(false), nullptr);
    EndThread(data);
  }
}

void FreeThreadStorage() {
  EndThreadStorage();
  // The other threads' data holds nothing but memory by now: the DLL is
  // only unloaded once no outside object is referenced.
  for (;;) {
    AcquireSRWLockExclusive(&lock);
    ThreadData* data = threads;
    ReleaseSRWLockExclusive(&lock);
    if (data == nullptr) break;
    EndThread(data);
  }
  if (slot != TLS_OUT_OF_INDEXES) TlsFree(slot);
  __atomic_store_n(&slot, TLS_OUT_OF_INDEXES, __ATOMIC_RELEASE);
}

}  // namespace qm::win32
