/*
 * Lets COM create report objects and keep the DLL loaded. Create makes a factory and hands it out
 * through the requested interface, and CreateInstance then passes each request on to
 * ClsReportObject::Create. The module is locked for as long as a factory lives, and additionally
 * by LockServer.
 */
#include "class_factory.h"

#include <new>

#include "cls_report_object.h"
#include "module.h"

namespace qm::win32 {

HRESULT ClassFactory::Create(REFIID iid, void** result) {
  auto* factory = new (std::nothrow) ClassFactory();
  if (factory == nullptr) return E_OUTOFMEMORY;
  // The count starts at 1 and a successful query makes it 2, so the Release below leaves the
  // caller's 1. When the query fails, that Release reaches 0 and deletes the factory.
  HRESULT hr = factory->QueryInterface(iid, result);
  factory->Release();
  return hr;
}

ClassFactory::ClassFactory() { LockModule(); }
ClassFactory::~ClassFactory() { UnlockModule(); }

STDMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *result = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *result = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ClassFactory::AddRef() { return InterlockedIncrement(&references_); }

STDMETHODIMP_(ULONG) ClassFactory::Release() {
  // Kept in a local because the member is gone after `delete this`.
  ULONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** result) {
  if (result == nullptr) return E_POINTER;
  *result = nullptr;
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
