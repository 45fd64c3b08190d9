// A COM object held by the core: the Object a Variant keeps for a VT_DISPATCH
// or VT_UNKNOWN value, and the base of the adapters that drive outside COM
// servers.
#pragma once

#include <windows.h>

#include "core/object.h"
#include "core/variant.h"

namespace qm::win32 {

class ComReference : public Object {
 public:
  // Takes a reference of its own (AddRef); `dispatch` tells whether the value
  // came as VT_DISPATCH.
  ComReference(IUnknown* object, bool dispatch);
  ~ComReference() override;
  ComReference(const ComReference&) = delete;
  ComReference& operator=(const ComReference&) = delete;

  IUnknown* Get() const { return object_; }
  bool IsDispatch() const { return dispatch_; }

  // The object's default member (DISPID_VALUE) read as a property.
  Variant DefaultValue() const override;

 private:
  IUnknown* object_;
  bool dispatch_;
};

// False at process exit and on a thread whose apartment is gone: then the
// servers behind our references may be gone too, and calling them (Release,
// Unadvise) would run under the loader lock into unloaded code.
bool OutsideCallsAreSafe();

// How many ComReferences are alive in the process: while any is, the DLL must
// stay loaded.
long LiveComReferences();

}  // namespace qm::win32
