/*
 * Hands COM a factory whose CreateInstance passes on to ClsReportObject::Create. Reference
 * counting comes from ComObject, and this class adds its one interface through Find. A living
 * factory and each LockServer(TRUE) keep the module locked.
 */
#include "win32/com/class_factory.h"

#include <new>

#include "win32/objects/cls_report_object.h"
#include "win32/com/module.h"

namespace qm::win32 {

HRESULT ClassFactory::Create(REFIID iid, void** result) {
  // A failed allocation arrives in HandOutNew as nullptr, not as an exception.
  return HandOutNew(new (std::nothrow) ClassFactory(), iid, result);
}

ClassFactory::ClassFactory() { LockModule(); }
ClassFactory::~ClassFactory() { UnlockModule(); }

void* ClassFactory::Find(REFIID iid) {
  return IsEqualIID(iid, IID_IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
  // An outer object is refused because the report object cannot be built as part of another.
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return ClsReportObject::Create(iid, result);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    LockModule();
  } else {
    UnlockModule();
  }
  return S_OK;
}

}  // namespace qm::win32
