// The class factory of clsReport.
#pragma once

#include <windows.h>

namespace qm::win32 {

class ClassFactory : public IClassFactory {
 public:
  // A new factory, handed out through `iid`.
  static HRESULT Create(REFIID iid, void** result);

  STDMETHODIMP QueryInterface(REFIID iid, void** result) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** result) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  ClassFactory();
  virtual ~ClassFactory();

  long references_ = 1;
};

}  // namespace qm::win32
