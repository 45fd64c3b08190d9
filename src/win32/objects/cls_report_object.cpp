#include "win32/objects/cls_report_object.h"

#include <new>

#include "win32/adapters/engine_adapter.h"
#include "win32/com/errors.h"
#include "win32/com/module.h"
#include "win32/platform/platform_win32.h"
#include "win32/com/variant_bridge.h"

namespace qm::win32 {

namespace {

// The description of _clsReport from the type library inside this DLL.
HRESULT LoadTypeInfo(ITypeInfo** info) {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(ModuleFileName(ModuleHandle()).c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(IID__clsReport, info);
  library->Release();
  return hr;
}

// Every object of the process shares one description, loaded by the first
// (a failed load is tried again by the next) and let go when the DLL is
// unloaded. Type descriptions are free-threaded: any apartment may use it.
SRWLOCK sharedTypeInfoLock = SRWLOCK_INIT;
ITypeInfo* sharedTypeInfo = nullptr;

HRESULT SharedTypeInfo(ITypeInfo** info) {
  AcquireSRWLockExclusive(&sharedTypeInfoLock);
  HRESULT hr = S_OK;
  if (sharedTypeInfo == nullptr) hr = LoadTypeInfo(&sharedTypeInfo);
  if (SUCCEEDED(hr)) {
    sharedTypeInfo->AddRef();
    *info = sharedTypeInfo;
  }
  ReleaseSRWLockExclusive(&sharedTypeInfoLock);
  return hr;
}

// Every parameter is by reference; a missing reference is the caller's fault.
template <typename... Pointers>
bool AllPresent(Pointers*... pointers) {
  return ((pointers != nullptr) && ...);
}

// A failure of the IDispatch plumbing or a missing pointer, with error
// information of its own, so that the caller never reads an earlier one.
HRESULT Refuse(HRESULT hr) { return ReportHresult(hr, IID__clsReport); }

}  // namespace

void ReleaseSharedTypeInfo() {
  AcquireSRWLockExclusive(&sharedTypeInfoLock);
  if (sharedTypeInfo != nullptr) sharedTypeInfo->Release();
  sharedTypeInfo = nullptr;
  ReleaseSRWLockExclusive(&sharedTypeInfoLock);
}

HRESULT ClsReportObject::Create(REFIID iid, void** result) {
  ITypeInfo* typeInfo = nullptr;
  HRESULT hr = SharedTypeInfo(&typeInfo);
  if (FAILED(hr)) return hr;
  ClsReportObject* object = nullptr;
  try {
    object = new ClsReportObject(typeInfo);
  } catch (...) {
    typeInfo->Release();
    return ReportCurrentException(IID__clsReport);
  }
  hr = object->QueryInterface(iid, result);
  object->Release();
  return hr;
}

ClsReportObject::ClsReportObject(ITypeInfo* typeInfo) : typeInfo_(typeInfo) { LockModule(); }

ClsReportObject::~ClsReportObject() {
  typeInfo_->Release();
  UnlockModule();
}

void* ClsReportObject::Find(REFIID iid) {
  if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID__clsReport)) {
    return static_cast<_clsReport*>(this);
  }
  if (IsEqualIID(iid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
  return nullptr;
}

template <typename Member>
HRESULT ClsReportObject::Run(Member&& member) {
  // A member that lets messages run (the report's wait, a call into another
  // apartment) may see the host drop its last reference meanwhile: the
  // object lives until the member is done, and goes with this Release.
  AddRef();
  const HRESULT hr = Guard(IID__clsReport, member);
  Release();
  return hr;
}

STDMETHODIMP ClsReportObject::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return Refuse(E_POINTER);
  *count = 1;
  return S_OK;
}

STDMETHODIMP ClsReportObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return Refuse(E_POINTER);
  *info = nullptr;
  if (index != 0) return Refuse(DISP_E_BADINDEX);
  typeInfo_->AddRef();
  *info = typeInfo_;
  return S_OK;
}

STDMETHODIMP ClsReportObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) {
  if (!IsEqualIID(iid, IID_NULL)) return Refuse(DISP_E_UNKNOWNINTERFACE);
  const HRESULT hr = DispGetIDsOfNames(typeInfo_, names, count, ids);
  return FAILED(hr) ? Refuse(hr) : hr;
}

STDMETHODIMP ClsReportObject::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
  if (!IsEqualIID(iid, IID_NULL)) return Refuse(DISP_E_UNKNOWNINTERFACE);
  // Held for the call as the members hold themselves: the argument checks
  // come first.
  AddRef();
  const HRESULT hr = DispInvoke(static_cast<_clsReport*>(this), typeInfo_, id, flags, params,
                                result, exception, argumentError);
  Release();
  // A failing member filled the exception; a refused argument list has no
  // member that could have said why.
  return FAILED(hr) && hr != DISP_E_EXCEPTION ? Refuse(hr) : hr;
}

STDMETHODIMP ClsReportObject::PrintReport(BSTR* ReportFilename) {
  if (!AllPresent(ReportFilename)) return Refuse(E_POINTER);
  return Run([&] { report_.PrintReport(FromBstr(*ReportFilename)); });
}

STDMETHODIMP ClsReportObject::SetParam(BSTR* ParamName, VARIANT* ParamValue) {
  if (!AllPresent(ParamName, ParamValue)) return Refuse(E_POINTER);
  return Run([&] { report_.SetParam(FromBstr(*ParamName), FromVariant(*ParamValue)); });
}

STDMETHODIMP ClsReportObject::ReportLogoFilename(BSTR* result) {
  if (!AllPresent(result)) return Refuse(E_POINTER);
  *result = nullptr;
  return Run([&] { *result = ToBstr(report_.ReportLogoFilename()); });
}

STDMETHODIMP ClsReportObject::NumberFormatWithComma(BSTR* result) {
  if (!AllPresent(result)) return Refuse(E_POINTER);
  *result = nullptr;
  return Run([&] { *result = ToBstr(report_.NumberFormatWithComma()); });
}

STDMETHODIMP ClsReportObject::PrintMemoField(BSTR* sMemo, BSTR* sSection, BSTR* sField) {
  if (!AllPresent(sMemo, sSection, sField)) return Refuse(E_POINTER);
  return Run(
      [&] { report_.PrintMemoField(FromBstr(*sMemo), FromBstr(*sSection), FromBstr(*sField)); });
}

STDMETHODIMP ClsReportObject::GetCompanyName(Report** objReport) {
  if (!AllPresent(objReport)) return Refuse(E_POINTER);
  return Run([&] {
    // The host's engine object, driven like the one this object creates; a
    // late-bound caller can hand over any object, and only the engine's
    // Report will do.
    std::shared_ptr<report::Report> engine;
    if (*objReport != nullptr) engine = WrapEngineReport(*objReport);
    report_.GetCompanyName(engine);
  });
}

STDMETHODIMP ClsReportObject::UseParameter(BSTR* ParamName, VARIANT_BOOL* result) {
  if (!AllPresent(ParamName, result)) return Refuse(E_POINTER);
  *result = VARIANT_FALSE;
  return Run(
      [&] { *result = report_.UseParameter(FromBstr(*ParamName)) ? VARIANT_TRUE : VARIANT_FALSE; });
}

STDMETHODIMP ClsReportObject::InterfaceSupportsErrorInfo(REFIID iid) {
  return IsEqualIID(iid, IID__clsReport) ? S_OK : S_FALSE;
}

}  // namespace qm::win32
