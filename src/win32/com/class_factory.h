// The class factory of clsReport.
#pragma once

#include <windows.h>

#include "win32/com/com_object.h"

namespace qm::win32 {

class ClassFactory : public ComObject<IClassFactory> {
 public:
  // A new factory, handed out through `iid`.
  static HRESULT Create(REFIID iid, void** result);

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** result) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  ClassFactory();
  ~ClassFactory() override;

  void* Find(REFIID iid) override;
};

}  // namespace qm::win32
