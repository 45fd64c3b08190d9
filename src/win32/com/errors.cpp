/*
 * Translates failures between RunTimeError and COM in both directions. Going out,
 * ReportCurrentException sorts what was caught, and ReportFailure fills the thread's error object
 * and picks the HRESULT. Coming in, ErrorFromHresult and ErrorFromInvoke gather number,
 * description and source, filling gaps from DefaultDescription. Both directions rest on the same
 * number mapping: 438 leaves as 0x800A01B6 and comes back as 438.
 */
#include "win32/com/errors.h"

#include <new>

#include "win32/com/variant_bridge.h"

namespace qm::win32 {

namespace {

constexpr HRESULT kRuntimeFacility = 0x800A0000;

bool IsRuntimeError(HRESULT hr) { return (static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x800A0000u; }

// The system's text for an HRESULT, without the trailing line break.
Text SystemMessage(HRESULT hr) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores its own buffer's address in `buffer`, hence the cast
  // and the LocalFree below. IGNORE_INSERTS leaves marks such as %1 in the text, as there are no
  // arguments to fill them.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  Text text;
  if (length != 0 && buffer != nullptr) {
    text.assign(reinterpret_cast<const char16_t*>(buffer), length);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n')) text.pop_back();
  }
  LocalFree(buffer);
  return text;
}

// The automation failures that the host's runtime reports under numbers of
// its own.
int32_t NumberFromHresult(HRESULT hr) {
  // 0x800A000D gives 13.
  if (IsRuntimeError(hr)) return static_cast<int32_t>(hr & 0xFFFF);
  switch (hr) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
      return err::kNoSuchMember;
    case DISP_E_TYPEMISMATCH:
      return err::kTypeMismatch;
    case DISP_E_OVERFLOW:
      return err::kOverflow;
    case DISP_E_BADPARAMCOUNT:
      return err::kWrongArgumentCount;
    case DISP_E_PARAMNOTOPTIONAL:
      return err::kArgumentNotOptional;
    case E_OUTOFMEMORY:
      return err::kOutOfMemory;
    default:
      // A failure HRESULT stays negative here, so HresultFromNumber later gives back the very same
      // code.
      return static_cast<int32_t>(hr);
  }
}

// The table's text for the number the HRESULT stands for, else the system's
// text, else the runtime's word for a failure it cannot name.
Text DefaultDescription(HRESULT hr) {
  const int32_t number = NumberFromHresult(hr);
  // Zero (from 0x800A0000) and negative numbers, which are plain HRESULTs, skip the table.
  if (number > 0) {
    if (Text standard = StandardDescription(number); !standard.empty()) return standard;
  }
  if (Text system = SystemMessage(hr); !system.empty()) return system;
  return StandardDescription(err::kAutomation);
}

}  // namespace

HRESULT HresultFromNumber(int32_t number) {
  if (number < 0) return static_cast<HRESULT>(number);
  if (number >= 1 && number <= 0xFFFF) return static_cast<HRESULT>(kRuntimeFacility | number);
  // Zero is no error number, and one above 65535, such as 70000, would spill out of the low word
  // into the facility bits.
  return E_FAIL;
}

HRESULT ReportFailure(const RunTimeError& error, REFIID iid) {
  ICreateErrorInfo* create = nullptr;
  // The error object is an extra: if it cannot be made, the caller still gets the HRESULT.
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    create->SetGUID(iid);
    create->SetSource(const_cast<LPOLESTR>(WidePointer(error.Source())));
    create->SetDescription(const_cast<LPOLESTR>(WidePointer(error.Description())));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      // SetErrorInfo takes a reference of its own, so ours is released right after.
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  return HresultFromNumber(error.Number());
}

HRESULT ReportHresult(HRESULT hr, REFIID iid) {
  // ReportFailure's answer is dropped because it may differ: DISP_E_TYPEMISMATCH would come back
  // as 0x800A000D.
  ReportFailure(RunTimeError(NumberFromHresult(hr), DefaultDescription(hr)), iid);
  return hr;
}

void ClearErrorInfo() { SetErrorInfo(0, nullptr); }

HRESULT ReportCurrentException(REFIID iid) {
  try {
    // Throws the active exception again to sort it by type; outside a catch block this would end
    // the process.
    throw;
  } catch (const RunTimeError& error) {
    return ReportFailure(error, iid);
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is itself a std::exception, so this clause must come before the general one.
    return ReportFailure(RuntimeError(err::kOutOfMemory), iid);
  } catch (const std::exception& unexpected) {
    ReportFailure(RunTimeError(err::kInternal, FromUtf8(unexpected.what())), iid);
    return E_UNEXPECTED;
  } catch (...) {
    ReportFailure(RuntimeError(err::kInternal), iid);
    return E_UNEXPECTED;
  }
}

RunTimeError ErrorFromHresult(HRESULT hr, IUnknown* object, REFIID iid) {
  Text description;
  Text source = kComponentSource;
  ISupportErrorInfo* support = nullptr;
  if (object != nullptr && SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo,
                                                            reinterpret_cast<void**>(&support)))) {
    // Compared with S_OK because the answer "no" is S_FALSE, which SUCCEEDED would accept. Without
    // support, the thread's error object may be left over from some other call.
    bool supported = support->InterfaceSupportsErrorInfo(iid) == S_OK;
    support->Release();
    IErrorInfo* info = nullptr;
    // GetErrorInfo also takes the object off the thread and hands us its reference, so it can be
    // read only once.
    if (supported && GetErrorInfo(0, &info) == S_OK && info != nullptr) {
      BSTR text = nullptr;
      if (SUCCEEDED(info->GetDescription(&text))) description = FromBstr(text);
      SysFreeString(text);
      // SysFreeString leaves the pointer as it was; without this, a GetSource that fails without
      // storing anything would have the description freed twice.
      text = nullptr;
      if (SUCCEEDED(info->GetSource(&text)) && SysStringLen(text) > 0) source = FromBstr(text);
      SysFreeString(text);
      info->Release();
    }
  }
  if (description.empty()) description = DefaultDescription(hr);
  return RunTimeError(NumberFromHresult(hr), description, source);
}

RunTimeError ErrorFromInvoke(HRESULT hr, EXCEPINFO& exception) {
  // Only DISP_E_EXCEPTION fills EXCEPINFO. The null object keeps ErrorFromHresult from reading the
  // thread's error information, so the description comes from the code alone.
  if (hr != DISP_E_EXCEPTION) return ErrorFromHresult(hr, nullptr, IID_NULL);
  // A server may put off filling in the fields until asked, so this must run before any of them is
  // read.
  if (exception.pfnDeferredFillIn != nullptr) exception.pfnDeferredFillIn(&exception);
  // A server sets either wCode or scode: wCode 1004 is taken as it is, while scode 0x800A0009 with
  // wCode 0 becomes 9.
  int32_t number = exception.wCode != 0 ? exception.wCode : NumberFromHresult(exception.scode);
  Text description = FromBstr(exception.bstrDescription);
  Text source = SysStringLen(exception.bstrSource) > 0 ? FromBstr(exception.bstrSource)
                                                       : Text(kComponentSource);
  if (description.empty()) {
    description = exception.wCode != 0 ? StandardDescription(exception.wCode)
                                       : DefaultDescription(exception.scode);
  }
  // The strings belong to the caller of Invoke and are freed only after their last use above.
  // Nulling them in the caller's structure keeps a later free from hitting them again.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  exception.bstrSource = exception.bstrDescription = exception.bstrHelpFile = nullptr;
  return RunTimeError(number, description, source);
}

}  // namespace qm::win32
