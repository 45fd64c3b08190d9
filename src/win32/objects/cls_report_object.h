// The COM object of clsReport: _clsReport through its vtable and through
// IDispatch, with error information for every failing member.
#pragma once

#include <windows.h>

#include <memory>

#include "Quillmoor_h.h"
#include "win32/com/com_object.h"
#include "report/clsReport.h"

namespace qm::win32 {

// The DLL is unloaded (DLL_PROCESS_DETACH by FreeLibrary): the description
// of _clsReport its objects shared goes back to the type library. No object
// is alive by then; the next one would load it again.
void ReleaseSharedTypeInfo();

class ClsReportObject : public ComObject<_clsReport>, public ISupportErrorInfo {
 public:
  // A new object, handed out through `iid`.
  static HRESULT Create(REFIID iid, void** result);

  // IUnknown, for both bases.
  STDMETHODIMP QueryInterface(REFIID iid, void** result) override {
    return ComObject::QueryInterface(iid, result);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ComObject::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return ComObject::Release(); }

  // IDispatch, through the type library's description of _clsReport.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                             DISPID* ids) override;
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override;

  // _clsReport
  STDMETHODIMP PrintReport(BSTR* ReportFilename) override;
  STDMETHODIMP SetParam(BSTR* ParamName, VARIANT* ParamValue) override;
  STDMETHODIMP ReportLogoFilename(BSTR* result) override;
  STDMETHODIMP NumberFormatWithComma(BSTR* result) override;
  STDMETHODIMP PrintMemoField(BSTR* sMemo, BSTR* sSection, BSTR* sField) override;
  STDMETHODIMP GetCompanyName(Report** objReport) override;
  STDMETHODIMP UseParameter(BSTR* ParamName, VARIANT_BOOL* result) override;

  // ISupportErrorInfo
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;

 private:
  explicit ClsReportObject(ITypeInfo* typeInfo);
  ~ClsReportObject() override;

  void* Find(REFIID iid) override;

  // Runs one member with the object kept alive for its length, its failure
  // turned into the member's HRESULT with error information.
  template <typename Member>
  HRESULT Run(Member&& member);

  ITypeInfo* typeInfo_;
  report::clsReport report_;
};

}  // namespace qm::win32
