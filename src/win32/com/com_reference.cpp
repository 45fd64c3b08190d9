#include "win32/com/com_reference.h"

#include <atomic>

#include "core/error.h"
#include "win32/com/errors.h"
#include "win32/com/variant_bridge.h"

namespace qm::win32 {

namespace {

std::atomic<long> live{0};

// At process exit the COM servers behind our references may already be gone,
// and we would be calling them under the loader lock: the process takes the
// references with it instead.
bool ProcessIsExiting() {
  using Probe = BOOLEAN(WINAPI*)();
  static const auto probe = reinterpret_cast<Probe>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
  return probe != nullptr && probe();
}

// After CoUninitialize the thread's apartment is gone, and with it possibly
// the server's DLL; that is also the state of a thread whose module data is
// destroyed as it exits, under the loader lock. The reference is left.
bool ApartmentIsGone() {
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  return CoGetApartmentType(&type, &qualifier) == CO_E_NOTINITIALIZED;
}

}  // namespace

bool OutsideCallsAreSafe() { return !ProcessIsExiting() && !ApartmentIsGone(); }

ComReference::ComReference(IUnknown* object, bool dispatch) : object_(object), dispatch_(dispatch) {
  if (object_ != nullptr) object_->AddRef();
  ++live;
}

ComReference::~ComReference() {
  --live;
  if (object_ != nullptr && OutsideCallsAreSafe()) object_->Release();
}

Variant ComReference::DefaultValue() const {
  IDispatch* dispatch = nullptr;
  if (object_ == nullptr ||
      FAILED(object_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) {
    throw RuntimeError(err::kNoSuchMember);
  }
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception = {};
  HRESULT hr = dispatch->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                &none, &result, &exception, nullptr);
  dispatch->Release();
  if (FAILED(hr)) throw ErrorFromInvoke(hr, exception);
  Variant value = FromVariant(result);
  VariantClear(&result);
  return value;
}

long LiveComReferences() { return live; }

}  // namespace qm::win32
