/*
 * Exposes the report to COM callers, both through direct interface calls and late bound by name.
 * Create loads the interface's description from this DLL and gives it to the new object, which
 * answers the IDispatch methods from it. The report methods check their pointers, then convert the
 * arguments and call report_ inside Guard, which supplies the HRESULT. The module stays locked
 * while an object exists.
 */
#include "cls_report_object.h"

#include <new>

#include "engine_adapter.h"
#include "errors.h"
#include "module.h"
#include "platform_win32.h"
#include "variant_bridge.h"

namespace qm::win32 {

namespace {

// The description of _clsReport from the type library inside this DLL.
HRESULT LoadTypeInfo(ITypeInfo** info) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE loads the library without registering it, so creating an object writes nothing to
  // the registry.
  HRESULT hr = LoadTypeLibEx(ModuleFileName(ModuleHandle()).c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(IID__clsReport, info);
  // The type description keeps what it needs of its library, so this reference can go whether or
  // not the lookup succeeded.
  library->Release();
  return hr;
}

// Every parameter is by reference; a missing reference is the caller's fault.
template <typename... Pointers>
bool AllPresent(Pointers*... pointers) {
  // Folds the tests with &&, so one null pointer among several makes the answer false. Only the
  // references are tested: a BSTR that is itself null passes, as COM treats it as empty text.
  return ((pointers != nullptr) && ...);
}

}  // namespace

HRESULT ClsReportObject::Create(REFIID iid, void** result) {
  ITypeInfo* typeInfo = nullptr;
  HRESULT hr = LoadTypeInfo(&typeInfo);
  if (FAILED(hr)) return hr;
  ClsReportObject* object = nullptr;
  try {
    object = new ClsReportObject(typeInfo);
  } catch (...) {
    // The object takes over this reference only once it is constructed; until then it must be
    // released here.
    typeInfo->Release();
    return ReportCurrentException(IID__clsReport);
  }
  hr = object->QueryInterface(iid, result);
  // Drops the creator's reference. After a successful query the caller's remains; after a failed
  // one the object goes, and its type description with it.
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
    // The object has more than one interface base, whose addresses differ. The cast picks the
    // right one before the pointer turns into void*, where that knowledge is lost.
    return static_cast<_clsReport*>(this);
  }
  if (IsEqualIID(iid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
  return nullptr;
}

STDMETHODIMP ClsReportObject::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

STDMETHODIMP ClsReportObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  // The caller receives a counted pointer and will release it, while the object keeps its own
  // reference until its destructor.
  typeInfo_->AddRef();
  *info = typeInfo_;
  return S_OK;
}

STDMETHODIMP ClsReportObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return DispGetIDsOfNames(typeInfo_, names, count, ids);
}

STDMETHODIMP ClsReportObject::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argumentError) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  // DispInvoke uses the type description to unpack the arguments and calls through the interface's
  // method table. Late-bound calls thus reach the same methods below as direct ones, including
  // their pointer checks.
  return DispInvoke(static_cast<_clsReport*>(this), typeInfo_, id, flags, params, result, exception,
                    argumentError);
}

STDMETHODIMP ClsReportObject::PrintReport(BSTR* ReportFilename) {
  if (!AllPresent(ReportFilename)) return E_POINTER;
  // The text is converted inside the guarded body, so a failure there is handled like one in the
  // report itself.
  return Guard(IID__clsReport, [&] { report_.PrintReport(FromBstr(*ReportFilename)); });
}

STDMETHODIMP ClsReportObject::SetParam(BSTR* ParamName, VARIANT* ParamValue) {
  if (!AllPresent(ParamName, ParamValue)) return E_POINTER;
  return Guard(IID__clsReport,
               [&] { report_.SetParam(FromBstr(*ParamName), FromVariant(*ParamValue)); });
}

STDMETHODIMP ClsReportObject::ReportLogoFilename(BSTR* result) {
  if (!AllPresent(result)) return E_POINTER;
  *result = nullptr;
  // The result was cleared beforehand, so a failure leaves the caller a null string and not an old
  // pointer it might free. On success the caller owns the new string.
  return Guard(IID__clsReport, [&] { *result = ToBstr(report_.ReportLogoFilename()); });
}

STDMETHODIMP ClsReportObject::NumberFormatWithComma(BSTR* result) {
  if (!AllPresent(result)) return E_POINTER;
  *result = nullptr;
  return Guard(IID__clsReport, [&] { *result = ToBstr(report_.NumberFormatWithComma()); });
}

STDMETHODIMP ClsReportObject::PrintMemoField(BSTR* sMemo, BSTR* sSection, BSTR* sField) {
  if (!AllPresent(sMemo, sSection, sField)) return E_POINTER;
  return Guard(IID__clsReport, [&] {
    report_.PrintMemoField(FromBstr(*sMemo), FromBstr(*sSection), FromBstr(*sField));
  });
}

STDMETHODIMP ClsReportObject::GetCompanyName(Report** objReport) {
  if (!AllPresent(objReport)) return E_POINTER;
  return Guard(IID__clsReport, [&] {
    // The host's engine object, driven like the one this object creates.
    std::shared_ptr<report::Report> engine;
    // Wrapping throws for an object that is not the engine's, so it has to run inside Guard. A
    // null object is no error here: `engine` stays empty and the report gets it that way. The
    // caller's pointer is never replaced.
    if (*objReport != nullptr) engine = WrapEngineReport(*objReport);
    report_.GetCompanyName(engine);
  });
}

STDMETHODIMP ClsReportObject::UseParameter(BSTR* ParamName, VARIANT_BOOL* result) {
  if (!AllPresent(ParamName, result)) return E_POINTER;
  *result = VARIANT_FALSE;
  // VARIANT_TRUE is -1 and not 1, so the bool is translated explicitly and not just converted.
  return Guard(IID__clsReport, [&] {
    *result = report_.UseParameter(FromBstr(*ParamName)) ? VARIANT_TRUE : VARIANT_FALSE;
  });
}

STDMETHODIMP ClsReportObject::InterfaceSupportsErrorInfo(REFIID iid) {
  // Tells callers for which interface the error details may be read after a failure; S_FALSE is
  // the regular answer for others.
  return IsEqualIID(iid, IID__clsReport) ? S_OK : S_FALSE;
}

}  // namespace qm::win32
