// A C++ client of the registered Quillmoor.dll: creation through COM, the
// vtable and IDispatch of _clsReport, error information, the type library,
// the version resource and unloading.
#include <windows.h>

#include <string>
#include <vector>

#include "Quillmoor_h.h"
#include "check.h"
#include "com_client.h"

using qm::winetest::Bstr;
using qm::winetest::Check;
using qm::winetest::CheckHr;
using qm::winetest::Narrow;

namespace {

// The low word 0x01C9 is 457, the run-time error number that the checks name. The high word 0x800A
// carries the failure bit and the control facility.
constexpr HRESULT kKeyExists = static_cast<HRESULT>(0x800A01C9);

// Returns a reference the caller must release, or null when creation failed. The failure is
// already printed as a check by then, so callers only have to skip their work on null.
_clsReport* NewReport() {
  _clsReport* report = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_clsReport, nullptr, CLSCTX_INPROC_SERVER, IID__clsReport,
                                reinterpret_cast<void**>(&report));
  CheckHr(hr, S_OK, "CoCreateInstance of clsReport through _clsReport");
  return report;
}

// GetModuleHandleW finds the DLL only if it is already loaded and adds no reference, so asking
// does not change the answer. E_FAIL stands for "not loaded" or "no such export" and matches
// neither S_OK nor S_FALSE, so a check for either one fails.
HRESULT CanUnloadNow() {
  HMODULE dll = GetModuleHandleW(L"Quillmoor.dll");
  if (dll == nullptr) return E_FAIL;
  // The step through void* keeps the compiler from warning about a cast between unlike function
  // types.
  auto canUnload = reinterpret_cast<HRESULT(WINAPI*)()>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
  return canUnload ? canUnload() : E_FAIL;
}

// Passes both arguments by reference, as the vtable member wants them. The key is freed on return,
// and `value` is a shallow copy, so whatever the VARIANT points to still belongs to the caller.
HRESULT SetParam(_clsReport* report, const wchar_t* name, VARIANT value) {
  Bstr key(name);
  return report->SetParam(&key.value, &value);
}

void TestMembers(_clsReport* report) {
  BSTR format = nullptr;
  CheckHr(report->NumberFormatWithComma(&format), S_OK, "NumberFormatWithComma succeeds");
  // The null test has to come first, because building a std::wstring from a null pointer is
  // undefined. Narrow accepts null and prints it as "(null)".
  Check(format != nullptr && std::wstring(format) == L"0.00", "NumberFormatWithComma is 0.00",
        Narrow(format));
  SysFreeString(format);

  struct Case {
    const wchar_t* name;
    VARIANT_BOOL expected;
  };
  // Six names are accepted. The rest must be refused: another letter case, a longer name with an
  // accepted one as its beginning, a name SetParam takes elsewhere in these tests, the empty text
  // and a NULL BSTR.
  const Case cases[] = {
      {L"bFromEnabled", VARIANT_TRUE},
      {L"bToEnabled", VARIANT_TRUE},
      {L"bPropertyEnabled", VARIANT_TRUE},
      {L"bTaxEnabled", VARIANT_TRUE},
      {L"bOwner", VARIANT_TRUE},
      {L"bTenantEnabled", VARIANT_TRUE},
      {L"BOWNER", VARIANT_FALSE},
      {L"bOwnerX", VARIANT_FALSE},
      {L"DateFrom", VARIANT_FALSE},
      {L"", VARIANT_FALSE},
      {nullptr, VARIANT_FALSE},
  };
  for (const Case& item : cases) {
    Bstr name(item.name);
    // 12345 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that returns S_OK
    // without writing its answer fails the check instead of matching by luck.
    VARIANT_BOOL answer = 12345;
    HRESULT hr = report->UseParameter(&name.value, &answer);
    Check(hr == S_OK && answer == item.expected, "UseParameter(" + Narrow(item.name) + ")",
          "hr " + qm::winetest::Hex(hr) + ", answer " + std::to_string(answer));
  }
}

// Leaves "DateFrom" stored in the report. TestDispatch relies on that to provoke the same error
// through Invoke, so this test has to run before it on the same object.
void TestSetParamErrors(_clsReport* report) {
  VARIANT first;
  VariantInit(&first);
  V_VT(&first) = VT_I4;
  V_I4(&first) = 1;
  CheckHr(SetParam(report, L"DateFrom", first), S_OK, "SetParam stores DateFrom");
  CheckHr(SetParam(report, L"datefrom", first), kKeyExists,
          "SetParam with the same name in other letter case fails with 457");

  // GetErrorInfo hands over the thread's error object and clears it, so it must be asked before
  // another COM call can replace that object. It returns S_FALSE when none was set.
  IErrorInfo* info = nullptr;
  CheckHr(GetErrorInfo(0, &info), S_OK, "the failure leaves error information");
  if (info != nullptr) {
    BSTR description = nullptr;
    BSTR source = nullptr;
    GUID guid = GUID_NULL;
    info->GetDescription(&description);
    info->GetSource(&source);
    info->GetGUID(&guid);
    Check(description != nullptr &&
              std::wstring(description) ==
                  L"This key is already associated with an element of this collection",
          "error information carries the description", Narrow(description));
    Check(source != nullptr && std::wstring(source) == L"Quillmoor",
          "error information carries the source", Narrow(source));
    // The GUID tells a client which interface raised the error. It starts as GUID_NULL, so a
    // GetGUID that writes nothing fails here.
    Check(IsEqualGUID(guid, IID__clsReport), "error information names _clsReport");
    SysFreeString(description);
    SysFreeString(source);
    info->Release();
  }

  // A client asks this interface first, to learn whether an error object belongs to the interface
  // it called or is left over from something else.
  ISupportErrorInfo* support = nullptr;
  CheckHr(report->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK,
          "clsReport supports ISupportErrorInfo");
  if (support != nullptr) {
    CheckHr(support->InterfaceSupportsErrorInfo(IID__clsReport), S_OK,
            "error information is supported for _clsReport");
    support->Release();
  }

  // Values of every kind are stored as they come, references followed.
  LONG target = 7;
  VARIANT byReference;
  VariantInit(&byReference);
  // `target` ends with this function while the report lives on, so a stored pointer to it would
  // dangle. Only the value 7 behind it can be kept.
  V_VT(&byReference) = VT_I4 | VT_BYREF;
  V_I4REF(&byReference) = &target;
  CheckHr(SetParam(report, L"ByReference", byReference), S_OK,
          "SetParam takes a by-reference value");
  // Three elements with lower bound 1, so the valid indices are 1 to 3 rather than starting at
  // zero.
  SAFEARRAYBOUND bound = {3, 1};
  VARIANT array;
  VariantInit(&array);
  V_VT(&array) = VT_ARRAY | VT_I4;
  V_ARRAY(&array) = SafeArrayCreate(VT_I4, 1, &bound);
  CheckHr(SetParam(report, L"Array", array), S_OK, "SetParam takes an array");
  // The caller still owns its array after the call and destroys it here.
  VariantClear(&array);
}

// Uses two objects of its own, so names stored by earlier tests cannot affect the results. All its
// references are gone at the end, which the S_OK check that follows in main needs.
void TestIndependentObjects() {
  _clsReport* a = NewReport();
  _clsReport* b = NewReport();
  if (a == nullptr || b == nullptr) return;
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_BOOL;
  V_BOOL(&value) = VARIANT_TRUE;
  CheckHr(SetParam(a, L"bTax", value), S_OK, "first object stores bTax");
  CheckHr(SetParam(b, L"bTax", value), S_OK, "second object stores bTax: its own store");
  // The same name has now been accepted once by each object. A refusal here shows that the success
  // on the second object came from a separate store, not from a missing duplicate test.
  CheckHr(SetParam(a, L"BTAX", value), kKeyExists, "first object still refuses bTax again");

  // An object value is kept as a reference: the DLL stays while it is held.
  VARIANT object;
  VariantInit(&object);
  V_VT(&object) = VT_DISPATCH;
  // The VARIANT borrows the pointer without an AddRef. It must therefore not be cleared, since
  // that would release a reference this function does not own through it.
  V_DISPATCH(&object) = b;
  CheckHr(SetParam(a, L"Other", object), S_OK, "SetParam takes an object");
  // Gives up the client's own reference to the second object. What remains is the one held in the
  // first object's store, so the count must be at least 1, and `b` is not used again.
  ULONG left = b->Release();
  Check(left >= 1, "the stored object holds its own reference",
        "references left " + std::to_string(left));
  CheckHr(CanUnloadNow(), S_FALSE, "DllCanUnloadNow is S_FALSE while objects live");
  // Releasing the first object must also let go of the second one stored in it, otherwise the DLL
  // could not be unloaded afterwards.
  a->Release();
}

void TestDispatch(_clsReport* report) {
  struct Member {
    const wchar_t* name;
    DISPID id;
  };
  // Clients bound to these numbers call without looking up a name, so the ids are part of the
  // contract. They jump, for example from 0x60030001 to 0x60030006, and cannot be derived from a
  // member's position.
  const Member members[] = {
      {L"PrintReport", 0x60030000},        {L"SetParam", 0x60030001},
      {L"ReportLogoFilename", 0x60030006}, {L"NumberFormatWithComma", 0x60030007},
      {L"PrintMemoField", 0x60030008},     {L"GetCompanyName", 0x60030009},
      {L"UseParameter", 0x6003000B},
  };
  for (const Member& member : members) {
    DISPID id = 0;
    // GetIDsOfNames takes an array of non-const names. With a count of 1, the address of a single
    // pointer serves as that array.
    auto* name = const_cast<LPOLESTR>(member.name);
    HRESULT hr = report->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    Check(hr == S_OK && id == member.id, "DISPID of " + Narrow(member.name),
          "hr " + qm::winetest::Hex(hr) + ", id " + qm::winetest::Hex(id));
  }

  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  // Both flags together are what a late-binding client sends when it cannot tell a method from a
  // property read.
  HRESULT hr =
      report->Invoke(0x60030007, IID_NULL, LOCALE_USER_DEFAULT,
                     DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
  // The type is tested before V_BSTR is read, because in a VARIANT of another type those bytes are
  // not a string pointer.
  Check(hr == S_OK && V_VT(&result) == VT_BSTR && std::wstring(V_BSTR(&result)) == L"0.00",
        "Invoke NumberFormatWithComma gives \"0.00\"");
  VariantClear(&result);

  // A failure through IDispatch arrives as an exception with the number.
  VARIANT arguments[2];
  // DISPPARAMS holds arguments last to first: element 0 is the value and element 1 the name. Both
  // are passed by value although the member takes pointers, so Invoke has to supply the
  // references.
  VariantInit(&arguments[0]);
  V_VT(&arguments[0]) = VT_I2;
  V_I2(&arguments[0]) = 1;
  VariantInit(&arguments[1]);
  V_VT(&arguments[1]) = VT_BSTR;
  // Matches the "DateFrom" that TestSetParamErrors stored, in other letter case.
  V_BSTR(&arguments[1]) = SysAllocString(L"DATEFROM");
  DISPPARAMS params = {arguments, nullptr, 2, 0};
  EXCEPINFO exception = {};
  hr = report->Invoke(0x60030001, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                      &exception, nullptr);
  Check(hr == DISP_E_EXCEPTION && exception.scode == kKeyExists,
        "Invoke SetParam of a stored key raises 457",
        "hr " + qm::winetest::Hex(hr) + ", scode " + qm::winetest::Hex(exception.scode));
  // The caller of Invoke owns the strings in EXCEPINFO. The structure started zeroed, so strings
  // that were not set are NULL, which SysFreeString ignores.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  VariantClear(&arguments[1]);
}

// Checks the description that early-bound clients compile against: the flags, the number of
// members, their vtable slots and how their parameters are passed.
void TestTypeInfo(_clsReport* report) {
  ITypeInfo* info = nullptr;
  CheckHr(report->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK, "GetTypeInfo");
  if (info == nullptr) return;
  // The dual interface's vtable half lists the members in their order.
  HREFTYPE vtableHalf = 0;
  ITypeInfo* vtable = nullptr;
  // Index -1 asks the dispatch description of a dual interface for its vtable counterpart. For an
  // interface that is not dual the call fails, `vtable` stays null and the next check reports it.
  if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableHalf))) {
    info->GetRefTypeInfo(vtableHalf, &vtable);
  }
  Check(vtable != nullptr, "_clsReport has a vtable description (dual)");
  if (vtable != nullptr) {
    TYPEATTR* attributes = nullptr;
    vtable->GetTypeAttr(&attributes);
    const WORD wanted =
        TYPEFLAG_FHIDDEN | TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FOLEAUTOMATION;
    // Masking with `wanted` lets further flags be set without failing the check; just these four
    // are required.
    Check(attributes->typekind == TKIND_INTERFACE && (attributes->wTypeFlags & wanted) == wanted,
          "_clsReport is hidden, dual, nonextensible, oleautomation",
          "flags " + qm::winetest::Hex(attributes->wTypeFlags));
    Check(attributes->cFuncs == 7, "_clsReport has seven members",
          std::to_string(attributes->cFuncs));
    const MEMBERID order[] = {0x60030000, 0x60030001, 0x60030006, 0x60030007,
                              0x60030008, 0x60030009, 0x6003000B};
    // Starting false on a wrong count keeps the loop from asking for a function that does not
    // exist.
    bool inOrder = attributes->cFuncs == 7;
    for (UINT i = 0; inOrder && i < 7; ++i) {
      FUNCDESC* function = nullptr;
      vtable->GetFuncDesc(i, &function);
      // The first 7 slots are the three of IUnknown and the four of IDispatch. With 4-byte
      // pointers the first member lies at offset 28 and the last, i = 6, at 13 * 4 = 52.
      inOrder = function->memid == order[i] &&
                function->oVft == static_cast<SHORT>((7 + i) * sizeof(void*));
      // Every argument is passed by reference.
      for (SHORT p = 0; inOrder && p < function->cParams; ++p) {
        USHORT flags = function->lprgelemdescParam[p].paramdesc.wParamFlags;
        // A parameter must be an input or the return value, and its type must be a pointer. An
        // output marked as neither ends the loop with a failure.
        inOrder = (flags & PARAMFLAG_FIN) || (flags & PARAMFLAG_FRETVAL);
        inOrder = inOrder && function->lprgelemdescParam[p].tdesc.vt == VT_PTR;
      }
      vtable->ReleaseFuncDesc(function);
    }
    Check(inOrder, "members in vtable order after IDispatch, all by reference");
    vtable->ReleaseTypeAttr(attributes);
    vtable->Release();
  }
  info->Release();
}

// LoadRegTypeLib goes through the registry by library id, version and locale, so this passes only
// after the DLL has been registered.
void TestRegisteredLibrary() {
  ITypeLib* library = nullptr;
  CheckHr(LoadRegTypeLib(LIBID_Quillmoor, 1, 0, 0, &library), S_OK,
          "the type library is registered as 1.0");
  if (library == nullptr) return;
  TLIBATTR* attributes = nullptr;
  library->GetLibAttr(&attributes);
  Check(attributes->wMajorVerNum == 1 && attributes->wMinorVerNum == 0 && attributes->lcid == 0 &&
            attributes->syskind == SYS_WIN32,
        "type library 1.0, locale 0, 32-bit Windows");
  library->ReleaseTLibAttr(attributes);
  ITypeInfo* coclass = nullptr;
  library->GetTypeInfoOfGuid(CLSID_clsReport, &coclass);
  BSTR name = nullptr;
  // MEMBERID_NIL asks for the name of the type itself instead of one of its members. The outputs
  // that are not needed may be null.
  if (coclass != nullptr) coclass->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
  Check(name != nullptr && std::wstring(name) == L"clsReport", "coclass clsReport is described");
  SysFreeString(name);
  if (coclass != nullptr) coclass->Release();
  library->Release();
}

// Reads the engine's type library beside the client: the interfaces the
// component drives, under their identities.
void TestEngineLibrary(const std::wstring& folder) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE loads the file without writing to the registry.
  CheckHr(LoadTypeLibEx((folder + L"\\ZentrolinReport.tlb").c_str(), REGKIND_NONE, &library), S_OK,
          "the engine's type library loads");
  if (library == nullptr) return;
  TLIBATTR* attributes = nullptr;
  library->GetLibAttr(&attributes);
  Check(attributes->wMajorVerNum == 14 && attributes->wMinorVerNum == 3,
        "the engine's type library is 14.3");
  library->ReleaseTLibAttr(attributes);
  struct Interface {
    const wchar_t* iid;
    const wchar_t* name;
  };
  const Interface interfaces[] = {
      {L"{56426047-01F4-4F3C-8544-6668EB66B854}", L"Report"},
      {L"{FE2EB950-EC78-4B0B-AB40-FDE152CD8094}", L"ReportSection"},
      {L"{449196E4-DDFE-11D4-8990-204C4F4F5020}", L"ReportField"},
      {L"{DC5A5ABF-0B1E-4BA3-95B4-9C9971A206EA}", L"ReportEvents"},
  };
  for (const Interface& item : interfaces) {
    IID iid;
    IIDFromString(item.iid, &iid);
    ITypeInfo* info = nullptr;
    BSTR name = nullptr;
    // Finding by IID and then comparing the name covers both ways to fail: with an unknown IID
    // `name` stays null, and with a known one the name may differ.
    if (SUCCEEDED(library->GetTypeInfoOfGuid(iid, &info))) {
      info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
      info->Release();
    }
    Check(name != nullptr && std::wstring(name) == item.name,
          "engine interface " + Narrow(item.name) + " under its IID");
    SysFreeString(name);
  }
  library->Release();
}

// GetCompanyName's parameter is the engine's own Report, found through the
// engine's registered library rather than a copy inside ours. Registering it
// here stands in for the engine's installation.
void TestEngineReference(const std::wstring& folder, _clsReport* report) {
  ITypeLib* engine = nullptr;
  // The registration has to come before the type reference is resolved below, because a reference
  // into another type library is looked up through the registry.
  CheckHr(LoadTypeLibEx((folder + L"\\ZentrolinReport.tlb").c_str(), REGKIND_REGISTER, &engine),
          S_OK, "the engine's type library registers as the engine would");
  if (engine != nullptr) engine->Release();
  ITypeInfo* info = nullptr;
  ITypeInfo* vtable = nullptr;
  HREFTYPE vtableHalf = 0;
  report->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info);
  if (info != nullptr &&
      SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtableHalf))) {
    info->GetRefTypeInfo(vtableHalf, &vtable);
  }
  FUNCDESC* function = nullptr;
  // Index 5 is GetCompanyName, counted from zero in the vtable order that TestTypeInfo checks.
  if (vtable != nullptr) vtable->GetFuncDesc(5, &function);
  ITypeInfo* parameter = nullptr;
  if (function != nullptr && function->cParams == 1) {
    // Report** : a pointer to a pointer to the user-defined type.
    const TYPEDESC& outer = function->lprgelemdescParam[0].tdesc;
    if (outer.vt == VT_PTR && outer.lptdesc->vt == VT_PTR &&
        outer.lptdesc->lptdesc->vt == VT_USERDEFINED) {
      // An HREFTYPE has meaning only for the type description it came from, so it is resolved
      // through `vtable` and not through `info`.
      vtable->GetRefTypeInfo(outer.lptdesc->lptdesc->hreftype, &parameter);
    }
  }
  // Each earlier step that yields nothing leaves this false, so a break anywhere in the chain
  // shows up as the one failed check at the end.
  bool engineReport = false;
  if (parameter != nullptr) {
    ITypeLib* library = nullptr;
    UINT index = 0;
    TYPEATTR* attributes = nullptr;
    parameter->GetContainingTypeLib(&library, &index);
    parameter->GetTypeAttr(&attributes);
    TLIBATTR* libraryAttributes = nullptr;
    if (library != nullptr) library->GetLibAttr(&libraryAttributes);
    const IID reportIid = {
        0x56426047, 0x01F4, 0x4F3C, {0x85, 0x44, 0x66, 0x68, 0xEB, 0x66, 0xB8, 0x54}};
    const GUID engineLibid = {
        0xCFDAACE9, 0x1438, 0x11D4, {0x88, 0x3B, 0x20, 0x4C, 0x4F, 0x4F, 0x50, 0x20}};
    // The IID alone would also match a copy of Report inside the component's own library.
    // Comparing the containing library's id as well tells the two apart.
    engineReport = IsEqualIID(attributes->guid, reportIid) && libraryAttributes != nullptr &&
                   IsEqualGUID(libraryAttributes->guid, engineLibid);
    // Attributes go back to the object that handed them out, so this must happen before that
    // object is released.
    if (libraryAttributes != nullptr) library->ReleaseTLibAttr(libraryAttributes);
    parameter->ReleaseTypeAttr(attributes);
    if (library != nullptr) library->Release();
    parameter->Release();
  }
  Check(engineReport, "GetCompanyName takes the engine library's Report by reference");
  if (function != nullptr) vtable->ReleaseFuncDesc(function);
  if (vtable != nullptr) vtable->Release();
  if (info != nullptr) info->Release();
}

// Reads one text from the US English, Unicode string block of the version data. A missing entry
// gives the text "(missing)", so callers can compare without a separate error path.
std::wstring QueryString(const std::vector<BYTE>& data, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) {
    return L"(missing)";
  }
  // The length counts characters and normally includes the closing zero, which would make the
  // comparison with a literal fail. For "1.00.0019" it is 10, and 9 characters are kept.
  return std::wstring(value, length > 0 && value[length - 1] == 0 ? length - 1 : length);
}

void TestVersionResource(const std::wstring& dll) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(dll.c_str(), &handle);
  std::vector<BYTE> data(size);
  // The size is tested first, so with no resource the second call is skipped and the check simply
  // fails.
  Check(size > 0 && GetFileVersionInfoW(dll.c_str(), 0, size, data.data()),
        "the DLL has a version resource");
  if (size == 0) return;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length);
  // Each DWORD packs two parts of the version, high word first: 0x00010000 is 1.0 and 0x00000013
  // is 0.19, together 1.0.0.19.
  Check(fixed != nullptr && fixed->dwFileVersionMS == 0x00010000 &&
            fixed->dwFileVersionLS == 0x00000013 && fixed->dwProductVersionMS == 0x00010000 &&
            fixed->dwProductVersionLS == 0x00000013,
        "file and product version 1.0.0.19");
  Check(QueryString(data, L"FileVersion") == L"1.00.0019" &&
            QueryString(data, L"ProductVersion") == L"1.00.0019",
        "version texts 1.00.0019");
  // The marker's presence is what counts, so any value passes.
  Check(QueryString(data, L"OLESelfRegister") != L"(missing)",
        "the self-registration marker OLESelfRegister");
  Check(QueryString(data, L"ProductName") == L"Quillmoor", "product name Quillmoor");
  WORD* translation = nullptr;
  VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                 &length);
  // Here the length is in bytes, and one language and code page pair takes 4. The pair must agree
  // with the "040904B0" in QueryString's path.
  Check(
      translation != nullptr && length >= 4 && translation[0] == 0x0409 && translation[1] == 0x04B0,
      "US English, Unicode");
}

}  // namespace

// The first tests share one report and depend on its stored names, so their order matters. The
// unload checks count on every earlier reference having been released. The exit status is 1 if any
// check failed.
int main(int argc, char** argv) {
  // The folder of the engine's type library, and the DLL's.
  auto argument = [&](int index) {
    const char* text = argc > index ? argv[index] : ".";
    // Each char becomes one wchar_t without decoding, so the folders are expected to be ASCII
    // paths.
    return std::wstring(text, text + std::char_traits<char>::length(text));
  };
  const std::wstring folder = argument(1);
  const std::wstring dllFolder = argument(2);
  CoInitialize(nullptr);
  _clsReport* report = NewReport();
  if (report != nullptr) {
    TestMembers(report);
    TestSetParamErrors(report);
    TestDispatch(report);
    TestTypeInfo(report);
    TestEngineReference(folder, report);
    Bstr missing(L"NoSuchDefinition");
    CheckHr(report->PrintReport(&missing.value), S_OK,
            "PrintReport without a definition file does nothing");
    CheckHr(CanUnloadNow(), S_FALSE, "DllCanUnloadNow is S_FALSE while an object lives");
    report->Release();
  }
  TestIndependentObjects();
  CheckHr(CanUnloadNow(), S_OK, "DllCanUnloadNow is S_OK once every object is released");

  IClassFactory* factory = nullptr;
  CheckHr(CoGetClassObject(CLSID_clsReport, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                           reinterpret_cast<void**>(&factory)),
          S_OK, "the class factory");
  if (factory != nullptr) {
    factory->LockServer(TRUE);
    // The factory is released before asking, so the S_FALSE that follows is owed to the lock and
    // not to a live reference.
    factory->Release();
    CheckHr(CanUnloadNow(), S_FALSE, "a server lock keeps the DLL");
    // The lock belongs to the server, not to one factory pointer, so a newly fetched factory can
    // undo it.
    CoGetClassObject(CLSID_clsReport, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                     reinterpret_cast<void**>(&factory));
    factory->LockServer(FALSE);
    factory->Release();
    CheckHr(CanUnloadNow(), S_OK, "the lock released, the DLL may go");
  }

  TestRegisteredLibrary();
  TestEngineLibrary(folder);
  TestVersionResource(dllFolder + L"\\Quillmoor.dll");
  CoUninitialize();
  return qm::winetest::Finish();
}
