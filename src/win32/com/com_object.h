// The IUnknown (and, for objects without type information, IDispatch)
// plumbing that every COM object of ours writes the same way: one reference
// count, deletion at the last Release, and QueryInterface that answers
// IUnknown itself and asks the object for every other interface. Beside it,
// the two ways a reference is handed on: a new object out through an
// interface, and a reference that ends with its scope.
#pragma once

#include <windows.h>

namespace qm::win32 {

template <typename Interface>
class ComObject : public Interface {
 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** result) override {
    if (result == nullptr) return E_POINTER;
    *result = IsEqualIID(iid, IID_IUnknown) ? static_cast<Interface*>(this) : Find(iid);
    if (*result == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComObject() = default;
  virtual ~ComObject() = default;

  // The object as the interface `iid` (never IUnknown), or nullptr when it
  // has none such.
  virtual void* Find(REFIID iid) = 0;

 private:
  long references_ = 1;
};

// IDispatch reached by name only: it offers no type information.
template <typename Interface = IDispatch>
class LateBoundObject : public ComObject<Interface> {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
  }

 protected:
  void* Find(REFIID iid) override {
    return IsEqualIID(iid, IID_IDispatch) ? static_cast<Interface*>(this) : nullptr;
  }
};

// Hands a newly made object out through `iid`: the caller's reference
// replaces the one it was made with. A null object is an allocation that
// failed.
template <typename Object>
HRESULT HandOutNew(Object* made, REFIID iid, void** result) {
  if (made == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = made->QueryInterface(iid, result);
  made->Release();
  return hr;
}

// Releases one reference when the scope ends, however it ends: for a
// reference that is only handed on to a holder that takes its own.
class ReleaseAtExit {
 public:
  explicit ReleaseAtExit(IUnknown* object) : object_(object) {}
  ~ReleaseAtExit() {
    if (object_ != nullptr) object_->Release();
  }
  ReleaseAtExit(const ReleaseAtExit&) = delete;
  ReleaseAtExit& operator=(const ReleaseAtExit&) = delete;

 private:
  IUnknown* object_;
};

}  // namespace qm::win32
