// A stand-in report engine for the Wine tests, registered as
// "Zentrolin.Report" by the test harness: the Report, ReportSection and
// ReportField objects of the engine's type library over a layout read from a
// definition file, a ReportEvents connection point, and a log of every call
// that changes or delivers the document (engine.log beside the DLL).
//
// engine.ini beside the DLL, read when a Report is created:
//   target=N            the starting OutputTarget (0)
//   finished_after=N    Finished answers False N times after each EndReport (0)
//   print_button_at=N   the N-th Finished read posts PrintToPrinterButton (never)
//   fit_chars=N         FitText pieces of N characters (20)
//   load_fails_from=N   the N-th and later LoadDefinition fail (never)
//   no_report=1         the object does not answer the Report interface
#include <ocidl.h>
#include <olectl.h>
#include <windows.h>

#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

// The engine's GUIDs are defined here, from its own header.
#include <initguid.h>

#include "ZentrolinReport.h"
#include "standin_server.h"

namespace {

using standin::AppendLine;

// {5E1B7A10-3C2D-4F6E-9A8B-1C2D3E4F5A6B}
constexpr CLSID kEngineClass = {
    0x5e1b7a10, 0x3c2d, 0x4f6e, {0x9a, 0x8b, 0x1c, 0x2d, 0x3e, 0x4f, 0x5a, 0x6b}};
// How a field handed back to FitText is recognised as one of ours.
// {5E1B7A11-3C2D-4F6E-9A8B-1C2D3E4F5A6B}
constexpr IID kOwnField = {
    0x5e1b7a11, 0x3c2d, 0x4f6e, {0x9a, 0x8b, 0x1c, 0x2d, 0x3e, 0x4f, 0x5a, 0x6b}};
// The registry name must equal the one DllUnregisterServer removes; kSource repeats the text
// because it goes out as the source of each error.
constexpr wchar_t kProgId[] = L"Zentrolin.Report";
constexpr wchar_t kSource[] = L"Zentrolin.Report";
constexpr wchar_t kLog[] = L"engine.log";
constexpr UINT kRaisePrintButton = WM_APP + 1;
// The first two ids go out to the event sinks, and kFitText is compared with the id a late-bound
// caller passes to Invoke, so they must equal the ids in the type library.
constexpr DISPID kPrintToPrinterButton = 1;
constexpr DISPID kPageFinished = 2;
constexpr DISPID kFitText = 7;

void Log(const std::wstring& line) { AppendLine(kLog, line); }

std::wstring Number(long value) { return std::to_wstring(value); }

// Puts a run-time error number into the low word of an HRESULT and leaves description and source
// as the thread's error info. 20010 is 0x4E2A, so the caller gets 0x800A4E2A. The number must fit
// in 16 bits, or it would spill into the facility code.
HRESULT Fail(long number, const std::wstring& description, REFIID iid) {
  return standin::Raise({static_cast<HRESULT>(0x800A0000 | number), description, kSource}, iid);
}

// Returns an owned type description, or null when version 14.3 of the library isn't registered. It
// relies on DllRegisterServer having run. The library can be released at once, since a type info
// keeps its containing library alive.
ITypeInfo* TypeInfo(REFIID iid) {
  ITypeLib* library = nullptr;
  if (FAILED(LoadRegTypeLib(LIBID_ZentrolinReport, 14, 3, 0, &library))) return nullptr;
  ITypeInfo* info = nullptr;
  library->GetTypeInfoOfGuid(iid, &info);
  library->Release();
  return info;
}

// --------------------------------------------------------------- layout

struct FieldData {
  std::wstring section;
  std::wstring name;
  long top = 0, left = 0, width = 0, height = 0, alignment = 0;
  std::wstring text, caption;
  std::wstring Label() const { return section + L"." + name; }
};

struct SectionData {
  std::wstring name;
  long height = 0;
  // Shared, because the objects handed to a client hold the same FieldData: a change made through
  // one shows in the next, and an object fetched before a reload keeps its data alive.
  std::vector<std::shared_ptr<FieldData>> fields;
};

using Layout = std::vector<std::shared_ptr<SectionData>>;

// The words of a line; a quoted value keeps its blanks.
std::vector<std::wstring> Words(const std::wstring& line) {
  // The line field Total caption="Sum due" top=120 gives four words: field, Total, caption=Sum due
  // and top=120. The quote marks are dropped and may open in the middle of a word.
  std::vector<std::wstring> words;
  std::wstring word;
  bool quoted = false;
  // Tells an empty quoted word from no word: "" yields an empty entry, while a run of blanks
  // yields nothing.
  bool any = false;
  for (wchar_t c : line) {
    if (c == L'"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == L' ' || c == L'\t')) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// Takes the first word that begins with name=, so top=120 gives 120 for top. A missing attribute
// and a value without leading digits both give 0, and whatever follows the digits, such as a
// carriage return, is ignored.
long Attribute(const std::vector<std::wstring>& words, const wchar_t* name) {
  const std::wstring prefix = std::wstring(name) + L"=";
  for (const std::wstring& word : words) {
    if (word.rfind(prefix, 0) == 0) return std::wcstol(word.c_str() + prefix.size(), nullptr, 10);
  }
  return 0;
}

std::wstring Text(const std::vector<std::wstring>& words, const wchar_t* name) {
  const std::wstring prefix = std::wstring(name) + L"=";
  for (const std::wstring& word : words) {
    if (word.rfind(prefix, 0) == 0) return word.substr(prefix.size());
  }
  return {};
}

// Sections with their heights, fields with their geometry and captions;
// everything else in the file is taken as it comes.
bool ReadLayout(const std::wstring& path, Layout& layout) {
  std::string content;
  if (!standin::ReadContent(path, content)) return false;
  const std::wstring wide = standin::Wide(content);
  // Filled on the side and moved into layout only at the end, so a file that can't be read or has
  // no section leaves the caller's former layout as it was.
  Layout result;
  size_t start = 0;
  while (start < wide.size()) {
    size_t end = wide.find(L'\n', start);
    if (end == std::wstring::npos) end = wide.size();
    const auto words = Words(wide.substr(start, end - start));
    start = end + 1;
    if (words.empty() || words[0][0] == L'#' || words[0][0] == L';') continue;
    if (words[0] == L"section" && words.size() > 1) {
      auto section = std::make_shared<SectionData>();
      section->name = words[1];
      section->height = Attribute(words, L"height");
      result.push_back(section);
    } else if (words[0] == L"field" && words.size() > 1 && !result.empty()) {
      // A field belongs to the nearest section line above it. One that comes before the first
      // section is passed over, as back() needs a non-empty result.
      auto field = std::make_shared<FieldData>();
      field->section = result.back()->name;
      field->name = words[1];
      field->top = Attribute(words, L"top");
      field->left = Attribute(words, L"left");
      field->width = Attribute(words, L"width");
      field->height = Attribute(words, L"height");
      field->caption = Text(words, L"caption");
      result.back()->fields.push_back(field);
    }
  }
  if (result.empty()) return false;
  layout = std::move(result);
  return true;
}

// ---------------------------------------------------------- COM objects

// IUnknown and IDispatch of a dual interface, through the type library.
template <typename Interface>
class Dual : public qm::win32::ComObject<Interface> {
 public:
  explicit Dual(REFIID iid) : iid_(iid), info_(TypeInfo(iid)) { ++standin::Objects(); }
  ~Dual() override {
    if (info_ != nullptr) info_->Release();
    --standin::Objects();
  }

  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = info_ != nullptr ? 1 : 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    *info = nullptr;
    if (index != 0 || info_ == nullptr) return DISP_E_BADINDEX;
    info_->AddRef();
    *info = info_;
    return S_OK;
  }
  // Logged, so that a test can tell how often a client asks.
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    BSTR type = nullptr;
    // MEMBERID_NIL asks for the name of the type itself, not of a member. The lines are written
    // before the lookup, so names the type doesn't know are logged too.
    if (info_ != nullptr) info_->GetDocumentation(MEMBERID_NIL, &type, nullptr, nullptr, nullptr);
    for (UINT i = 0; i < count; ++i) {
      Log(L"GetIDsOfNames " + std::wstring(type != nullptr ? type : L"?") + L"." + names[i]);
    }
    SysFreeString(type);
    return DispGetIDsOfNames(info_, names, count, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                      EXCEPINFO* exception, UINT* argumentError) override {
    // DispInvoke unpacks the arguments by the type description and calls the matching method
    // through the vtable, so late-bound and early-bound clients run the same code. The cast gives
    // it the Interface part of the object, whose vtable the description fits.
    return DispInvoke(static_cast<Interface*>(this), info_, id, flags, parameters, result,
                      exception, argumentError);
  }

 protected:
  void* Find(REFIID iid) override {
    if (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, iid_))
      return static_cast<Interface*>(this);
    return Extra(iid);
  }
  // Interfaces beyond the dual one.
  virtual void* Extra(REFIID) { return nullptr; }
  // A reference, not a copy, so the IID given to the constructor must outlive the object; the
  // classes below pass constants.
  REFIID iid_;

 private:
  ITypeInfo* info_;
};

// A client's view of one field. Setters write straight into the shared FieldData and log the new
// value, while getters leave no line in the log.
class FieldObject : public Dual<ReportField> {
 public:
  explicit FieldObject(std::shared_ptr<FieldData> data)
      : Dual(IID_ReportField), data_(std::move(data)) {}

  FieldData& Data() { return *data_; }

  STDMETHODIMP put_Text(BSTR value) override { return PutText(L"Text", data_->text, value); }
  STDMETHODIMP put_Caption(BSTR value) override {
    return PutText(L"Caption", data_->caption, value);
  }
  STDMETHODIMP put_Alignment(long value) override {
    return Put(L"Alignment", data_->alignment, value);
  }
  STDMETHODIMP get_Top(long* value) override { return Get(data_->top, value); }
  STDMETHODIMP put_Top(long value) override { return Put(L"Top", data_->top, value); }
  STDMETHODIMP put_Left(long value) override { return Put(L"Left", data_->left, value); }
  STDMETHODIMP get_Width(long* value) override { return Get(data_->width, value); }
  STDMETHODIMP put_Width(long value) override { return Put(L"Width", data_->width, value); }
  STDMETHODIMP put_Height(long value) override { return Put(L"Height", data_->height, value); }

 protected:
  // Hands out the FieldObject pointer itself under the private IID, not a COM interface. FitText
  // reads it back as that same type, so both ends must agree.
  void* Extra(REFIID iid) override { return IsEqualIID(iid, kOwnField) ? this : nullptr; }

 private:
  HRESULT PutText(const wchar_t* member, std::wstring& slot, BSTR value) {
    slot = value != nullptr ? value : L"";
    Log(std::wstring(member) + L" " + data_->Label() + L"=" + slot);
    return S_OK;
  }
  HRESULT Put(const wchar_t* member, long& slot, long value) {
    slot = value;
    Log(std::wstring(member) + L" " + data_->Label() + L"=" + Number(value));
    return S_OK;
  }
  static HRESULT Get(long slot, long* value) {
    if (value == nullptr) return E_POINTER;
    *value = slot;
    return S_OK;
  }

  std::shared_ptr<FieldData> data_;
};

// Wraps the data in a new object on each call. No AddRef follows: the reference the object starts
// with becomes the caller's. On failure result isn't written.
HRESULT HandOut(std::shared_ptr<FieldData> data, ReportField** result) {
  auto* field = new (std::nothrow) FieldObject(std::move(data));
  if (field == nullptr) return E_OUTOFMEMORY;
  *result = field;
  return S_OK;
}

class SectionObject : public Dual<ReportSection> {
 public:
  explicit SectionObject(std::shared_ptr<SectionData> data)
      : Dual(IID_ReportSection), data_(std::move(data)) {}

  STDMETHODIMP get_Height(long* value) override {
    *value = data_->height;
    return S_OK;
  }
  STDMETHODIMP put_Height(long value) override {
    data_->height = value;
    Log(L"Height " + data_->name + L"=" + Number(value));
    return S_OK;
  }
  STDMETHODIMP get_Name(BSTR* value) override {
    *value = SysAllocString(data_->name.c_str());
    return S_OK;
  }
  STDMETHODIMP ClearFields() override {
    // Only the texts go; captions, geometry and the fields themselves stay.
    for (auto& field : data_->fields) field->text.clear();
    Log(L"ClearFields " + data_->name);
    return S_OK;
  }
  STDMETHODIMP AddField(BSTR* name, ReportField** result) override {
    if (name == nullptr || result == nullptr) return E_POINTER;
    auto field = std::make_shared<FieldData>();
    field->section = data_->name;
    field->name = *name != nullptr ? *name : L"";
    // An existing name isn't looked for. Field returns the first match, so a second field of the
    // same name is found later by position alone.
    data_->fields.push_back(field);
    Log(L"AddField " + field->Label());
    return HandOut(field, result);
  }
  // A name, or a 16-bit position from 1; any other key is refused, as the
  // engine's own declaration takes a short there.
  STDMETHODIMP Field(VARIANT key, ReportField** result) override {
    *result = nullptr;
    // A client may pass the key as a variant that points to another variant; one level is
    // unwrapped before the type is judged.
    VARIANT* value = (V_VT(&key) == (VT_VARIANT | VT_BYREF)) ? V_VARIANTREF(&key) : &key;
    if (V_VT(value) == VT_BSTR) {
      for (auto& field : data_->fields) {
        if (_wcsicmp(field->name.c_str(), V_BSTR(value)) == 0) return HandOut(field, result);
      }
      return Fail(
          20010,
          L"No field '" + std::wstring(V_BSTR(value)) + L"' in section '" + data_->name + L"'",
          iid_);
    }
    if (V_VT(value) == VT_I2) {
      const long position = V_I2(value);
      // With three fields, 1 to 3 are accepted and map to indexes 0 to 2, while 0 and 4 end in
      // error 20011.
      if (position < 1 || position > static_cast<long>(data_->fields.size())) {
        return Fail(20011, L"No field " + Number(position) + L" in section '" + data_->name + L"'",
                    iid_);
      }
      return HandOut(data_->fields[position - 1], result);
    }
    // A 32-bit integer ends up here too: a VT_I4 key is logged as type 3.
    Log(L"Field " + data_->name + L" refused a key of type " + Number(V_VT(value)));
    return DISP_E_TYPEMISMATCH;
  }
  STDMETHODIMP get_FieldCount(long* value) override {
    *value = static_cast<long>(data_->fields.size());
    return S_OK;
  }

 private:
  std::shared_ptr<SectionData> data_;
};

class ReportObject;

// The list of event sinks of one report. Clients reach it through FindConnectionPoint, Advise adds
// a sink under a cookie, and ReportObject::Raise calls the sinks that are still connected. A
// client may hold the point longer than the report lives, so the report's destructor calls Orphan
// to clear the way back.
class EventPoint final : public qm::win32::ComObject<IConnectionPoint> {
 public:
  explicit EventPoint(ReportObject* owner) : owner_(owner) { ++standin::Objects(); }

  void Orphan() { owner_ = nullptr; }
  std::vector<IDispatch*> Sinks() const {
    std::vector<IDispatch*> sinks;
    for (const auto& entry : sinks_) {
      if (entry.second != nullptr) sinks.push_back(entry.second);
    }
    return sinks;
  }

  STDMETHODIMP GetConnectionInterface(IID* iid) override {
    *iid = DIID_ReportEvents;
    return S_OK;
  }
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override {
    IDispatch* events = nullptr;
    if (sink == nullptr ||
        FAILED(sink->QueryInterface(DIID_ReportEvents, reinterpret_cast<void**>(&events)))) {
      return CONNECT_E_CANNOTCONNECT;
    }
    // The QueryInterface above already added the reference that the list keeps until Unadvise or
    // the destructor. Cookies count up from 1 without filling gaps: after 1 and 2 are given and 1
    // is dropped, the next is 3.
    sinks_.emplace_back(++lastCookie_, events);
    *cookie = lastCookie_;
    Log(L"Advise " + Number(static_cast<long>(lastCookie_)));
    return S_OK;
  }
  STDMETHODIMP Unadvise(DWORD cookie) override {
    for (auto& entry : sinks_) {
      if (entry.first == cookie && entry.second != nullptr) {
        entry.second->Release();
        // The entry stays with a null sink instead of being erased, so a second Unadvise with the
        // same cookie gets CONNECT_E_NOCONNECTION.
        entry.second = nullptr;
        Log(L"Unadvise " + Number(static_cast<long>(cookie)));
        return S_OK;
      }
    }
    return CONNECT_E_NOCONNECTION;
  }
  STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

 private:
  ~EventPoint() override {
    for (auto& entry : sinks_) {
      if (entry.second != nullptr) entry.second->Release();
    }
    --standin::Objects();
  }
  void* Find(REFIID iid) override {
    return IsEqualIID(iid, IID_IConnectionPoint) ? static_cast<IConnectionPoint*>(this) : nullptr;
  }

  // Held without a reference, because the report already owns the point and a counted pointer back
  // would keep both alive for good.
  ReportObject* owner_;
  DWORD lastCookie_ = 0;
  std::vector<std::pair<DWORD, IDispatch*>> sinks_;
};

LRESULT CALLBACK EventWindow(HWND window, UINT message, WPARAM, LPARAM);

// The document object a client creates. LoadDefinition fills layout_, Section hands out objects
// over it, and the printing calls only write to the log. Finished plays the progress of the output
// from two counters, and one of its reads can post a message to a hidden window, from which the
// events are raised later.
class ReportObject : public Dual<Report>, public IConnectionPointContainer {
 public:
  ReportObject() : Dual(IID_Report), point_(new EventPoint(this)) {
    const auto settings = standin::ReadSettings(L"engine.ini");
    target_ = standin::SettingNumber(settings, L"target", 0);
    finishedAfter_ = standin::SettingNumber(settings, L"finished_after", 0);
    printButtonAt_ = standin::SettingNumber(settings, L"print_button_at", 0);
    fitChars_ = standin::SettingNumber(settings, L"fit_chars", 20);
    loadFailsFrom_ = standin::SettingNumber(settings, L"load_fails_from", 0);
    noReport_ = standin::SettingNumber(settings, L"no_report", 0) != 0;
    // A message-only window, there just to receive the posted button message. Its class must have
    // been registered by DllMain, and the pointer set next is how EventWindow finds this report
    // again.
    window_ = CreateWindowExW(0, L"StandinEngineEvents", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              standin::Module(), nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    Log(L"Created OutputTarget=" + Number(target_));
  }
  ~ReportObject() override {
    // The window goes first, so a button message still in the queue can't reach a dying report.
    // DestroyWindow works only on the thread that created the window, so the last Release belongs
    // there. The point is cut loose before its reference is given up.
    DestroyWindow(window_);
    point_->Orphan();
    point_->Release();
    Log(L"Released");
  }

  // IUnknown through the dual interface, unless told to lack it.
  STDMETHODIMP QueryInterface(REFIID iid, void** result) override {
    if (noReport_ && IsEqualIID(iid, IID_Report)) {
      Log(L"QueryInterface Report refused");
      if (result != nullptr) *result = nullptr;
      return E_NOINTERFACE;
    }
    return Dual::QueryInterface(iid, result);
  }
  // As strict as a late-bound engine may be: FitText's field comes by
  // reference, as declared, or not at all.
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                      VARIANT* result, EXCEPINFO* exception, UINT* argumentError) override {
    // Arguments stand in rgvarg in reverse order, so of three the first, the field, is at index 2,
    // and that index is reported as the wrong one. A plain VT_DISPATCH is refused and logged as
    // type 9. The check must come before DispInvoke, which might otherwise convert the argument.
    if (id == kFitText && parameters != nullptr && parameters->cArgs == 3 &&
        V_VT(&parameters->rgvarg[2]) != (VT_DISPATCH | VT_BYREF)) {
      Log(L"FitText refused a field of type " + Number(V_VT(&parameters->rgvarg[2])));
      if (argumentError != nullptr) *argumentError = 2;
      return DISP_E_TYPEMISMATCH;
    }
    return Dual::Invoke(id, iid, locale, flags, parameters, result, exception, argumentError);
  }
  // Both bases bring their own IUnknown; these overriders send the calls of either one to a single
  // count.
  STDMETHODIMP_(ULONG) AddRef() override { return Dual::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return Dual::Release(); }

  STDMETHODIMP LoadDefinition(BSTR* path, short* result) override {
    if (path == nullptr) return E_POINTER;
    const std::wstring file = *path != nullptr ? *path : L"";
    Log(L"LoadDefinition " + file);
    // Counted before the test, failed loads included. With load_fails_from=2 the first call reads
    // its file, and the second and later ones fail with 20545. The default 0 switches this off.
    // Either kind of failure keeps the layout loaded before.
    ++loads_;
    if (loadFailsFrom_ > 0 && loads_ >= loadFailsFrom_) {
      return Fail(20545, L"Cannot load the definition " + file, iid_);
    }
    if (!ReadLayout(file, layout_)) return Fail(20544, L"Cannot read " + file, iid_);
    if (result != nullptr) *result = -1;
    return S_OK;
  }
  STDMETHODIMP Section(VARIANT name, ReportSection** result) override {
    *result = nullptr;
    VARIANT* value = (V_VT(&name) == (VT_VARIANT | VT_BYREF)) ? V_VARIANTREF(&name) : &name;
    if (V_VT(value) != VT_BSTR) return DISP_E_TYPEMISMATCH;
    for (auto& section : layout_) {
      if (_wcsicmp(section->name.c_str(), V_BSTR(value)) == 0) {
        // The object shares the section with layout_, so one fetched before a later LoadDefinition
        // goes on working on the old layout.
        auto* object = new (std::nothrow) SectionObject(section);
        if (object == nullptr) return E_OUTOFMEMORY;
        *result = object;
        return S_OK;
      }
    }
    return Fail(20001, L"No section '" + std::wstring(V_BSTR(value)) + L"'", iid_);
  }
  STDMETHODIMP get_OutputTarget(long* value) override {
    *value = target_;
    return S_OK;
  }
  STDMETHODIMP put_OutputTarget(long value) override {
    target_ = value;
    Log(L"OutputTarget=" + Number(value));
    return S_OK;
  }
  STDMETHODIMP PrintSection(BSTR name) override {
    Log(L"PrintSection " + std::wstring(name != nullptr ? name : L""));
    return S_OK;
  }
  STDMETHODIMP EndReport() override {
    Log(L"EndReport");
    // Starts the finished_after count again, while the total in reads_ runs on over the life of
    // the object.
    readsSinceEnd_ = 0;
    return S_OK;
  }
  STDMETHODIMP NewPage() override {
    Log(L"NewPage");
    return S_OK;
  }
  STDMETHODIMP FitText(ReportField** field, BSTR* text, BSTR* rest) override {
    if (field == nullptr || *field == nullptr || text == nullptr || rest == nullptr) {
      return E_POINTER;
    }
    FieldObject* own = nullptr;
    if (FAILED((*field)->QueryInterface(kOwnField, reinterpret_cast<void**>(&own)))) {
      return Fail(20020, L"Not a field of this report", iid_);
    }
    const std::wstring label = own->Data().Label();
    own->Release();
    // Copied before the old strings are freed. Both parameters are in-out: the caller's BSTRs are
    // released and replaced, so they must be null or valid on entry.
    const std::wstring whole = *text != nullptr ? *text : L"";
    // With fit_chars=20, a text of 50 characters comes back as 20 with a rest of 30. Passing the
    // rest in again gives 20 and 10, then 10 and an empty rest, which tells the client that it is
    // done.
    const size_t cut = std::min(whole.size(), static_cast<size_t>(fitChars_));
    SysFreeString(*text);
    SysFreeString(*rest);
    *text = SysAllocString(whole.substr(0, cut).c_str());
    *rest = SysAllocString(whole.substr(cut).c_str());
    Log(L"FitText " + label + L" " + Number(static_cast<long>(whole.size())) + L" -> " +
        Number(static_cast<long>(cut)));
    return S_OK;
  }
  STDMETHODIMP get_Finished(VARIANT_BOOL* value) override {
    // Counts from 1, so print_button_at=0 never matches, and the test for equality below posts the
    // message for that one read alone.
    ++reads_;
    ++readsSinceEnd_;
    // With finished_after=2 the first two reads after EndReport answer False and the third True;
    // with 0 the first is already True.
    const bool finished = readsSinceEnd_ > finishedAfter_;
    Log(finished ? L"Finished True" : L"Finished False");
    // The button is pressed while the user looks at the preview: the event
    // arrives through the message loop, not inside this call.
    if (reads_ == printButtonAt_) PostMessageW(window_, kRaisePrintButton, 0, 0);
    *value = finished ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  STDMETHODIMP put_EmailSubject(BSTR value) override {
    Log(L"EmailSubject " + std::wstring(value != nullptr ? value : L""));
    return S_OK;
  }
  STDMETHODIMP put_EmailAddress(BSTR value) override {
    Log(L"EmailAddress " + std::wstring(value != nullptr ? value : L""));
    return S_OK;
  }

  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    *point = nullptr;
    if (!IsEqualIID(iid, DIID_ReportEvents)) return CONNECT_E_NOCONNECTION;
    point_->AddRef();
    *point = point_;
    return S_OK;
  }

  // A page event first, which the client is free to pass over, then the
  // button.
  void RaisePrintToPrinterButton() {
    // A handler may drop the client's last reference to the report; this one keeps the object, and
    // the point Raise works on, alive until both events are out.
    AddRef();
    VARIANT page;
    VariantInit(&page);
    V_VT(&page) = VT_I4;
    V_I4(&page) = 1;
    Raise(L"PageFinished", kPageFinished, &page, 1);
    Raise(L"PrintToPrinterButton", kPrintToPrinterButton, nullptr, 0);
    Release();
  }

  void Raise(const wchar_t* event, DISPID id, VARIANT* arguments, UINT count) {
    Log(L"Event " + std::wstring(event));
    // Sinks returns a copy of the list, so an Advise made inside a handler can't upset the loop.
    // The AddRef keeps the sink alive through its own call even if its handler calls Unadvise. A
    // failing sink is only logged, and the next one is still called.
    for (IDispatch* sink : point_->Sinks()) {
      sink->AddRef();
      DISPPARAMS parameters = {arguments, nullptr, count, 0};
      // Zeroed so that strings the sink leaves unset are null. The ones it does set belong to the
      // caller of Invoke and are freed below.
      EXCEPINFO exception = {};
      HRESULT hr = sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters,
                                nullptr, &exception, nullptr);
      std::wstring line = L"Event " + std::wstring(event) + L" returned " + standin::Hex(hr);
      if (hr == DISP_E_EXCEPTION) {
        line += L" " + standin::Hex(exception.scode) + L" " +
                (exception.bstrDescription ? exception.bstrDescription : L"") + L" | " +
                (exception.bstrSource ? exception.bstrSource : L"");
      }
      SysFreeString(exception.bstrDescription);
      SysFreeString(exception.bstrSource);
      SysFreeString(exception.bstrHelpFile);
      Log(line);
      sink->Release();
    }
  }

 protected:
  void* Extra(REFIID iid) override {
    if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
      return static_cast<IConnectionPointContainer*>(this);
    }
    return nullptr;
  }

 private:
  EventPoint* point_;
  HWND window_ = nullptr;
  Layout layout_;
  long target_ = 0, finishedAfter_ = 0, printButtonAt_ = 0, fitChars_ = 20, loadFailsFrom_ = 0;
  long loads_ = 0, reads_ = 0, readsSinceEnd_ = 0;
  bool noReport_ = false;
};

STDMETHODIMP EventPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  *container = nullptr;
  if (owner_ == nullptr) return E_UNEXPECTED;
  *container = static_cast<IConnectionPointContainer*>(owner_);
  owner_->AddRef();
  return S_OK;
}

LRESULT CALLBACK EventWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRaisePrintButton) {
    auto* report = reinterpret_cast<ReportObject*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (report != nullptr) report->RaisePrintToPrinterButton();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

HRESULT CreateReport(REFIID iid, void** result) {
  return qm::win32::HandOutNew(new (std::nothrow) ReportObject(), iid, result);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Needed before a path beside the DLL is built or a window is created. The class name and
    // instance below must match those in ReportObject's constructor.
    standin::Module() = instance;
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = EventWindow;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"StandinEngineEvents";
    RegisterClassW(&windowClass);
  }
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** result) {
  return standin::GetClassObject(clsid, kEngineClass, CreateReport, iid, result);
}

// The count covers live reports, sections, fields, event points and class factories, and the locks
// taken through LockServer.
STDAPI DllCanUnloadNow() { return standin::Objects() == 0 ? S_OK : S_FALSE; }

// The class under the engine's ProgID, and the engine's type library from
// beside the DLL.
STDAPI DllRegisterServer() {
  HRESULT hr = standin::RegisterClass(kEngineClass, kProgId);
  if (FAILED(hr)) return hr;
  ITypeLib* library = nullptr;
  std::wstring path = standin::Folder() + L"ZentrolinReport.tlb";
  // REGKIND_REGISTER records the library in the registry, where TypeInfo later finds it through
  // LoadRegTypeLib; the loaded library itself isn't needed here.
  hr = LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &library);
  if (SUCCEEDED(hr)) library->Release();
  return hr;
}

STDAPI DllUnregisterServer() {
  standin::UnregisterClass(kEngineClass, kProgId);
  UnRegisterTypeLib(LIBID_ZentrolinReport, 14, 3, 0, SYS_WIN32);
  return S_OK;
}
