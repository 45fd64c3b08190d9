/*
 * Drives the report engine's report, section and field objects through IDispatch, so that the core
 * sees only its own interfaces. A report comes from CreateEngineReport, which makes a new object,
 * or from WrapEngineReport, which takes one that exists; sections come from the report and fields
 * from the sections. Arguments the engine may change go by reference and are copied back into the
 * caller's Text after the call. Each wrapper class keeps one static set of member ids for all its
 * objects.
 */
#include "win32/adapters/engine_adapter.h"

#include "Quillmoor_h.h"
#include "win32/com/com_object.h"
#include "core/error.h"
#include "win32/com/dispatch_call.h"
#include "win32/adapters/engine_events.h"
#include "win32/com/errors.h"
#include "win32/com/variant_bridge.h"

namespace qm::win32 {

namespace {

// In place; a number beyond 16 bits is the runtime's overflow.
void ToShort(VARIANT& value) {
  // Source and target are the same VARIANT. A Long 3 becomes the Integer 3, while 40000 exceeds
  // 32767 and gives DISP_E_OVERFLOW. That code must be tested before FAILED, which would also
  // match it and report a type mismatch.
  HRESULT hr = VariantChangeType(&value, &value, 0, VT_I2);
  if (hr == DISP_E_OVERFLOW) throw RuntimeError(err::kOverflow);
  if (FAILED(hr)) throw RuntimeError(err::kTypeMismatch);
}

class EngineField : public report::ReportField {
 public:
  explicit EngineField(IDispatch* field) : object_(field, Ids()) {}

  // Lends the pointer without a new reference, for FitText, which must hand the engine its own
  // object and not this wrapper.
  IDispatch* Dispatch() const { return object_.Get(); }

  void SetText(const Text& text) override { object_.PutText(L"Text", text); }
  void SetCaption(const Text& caption) override { object_.PutText(L"Caption", caption); }
  void SetAlignment(int32_t alignment) override {
    object_.Put(L"Alignment", LongArgument(alignment));
  }
  int32_t Top() override { return object_.Get(L"Top").AsLong(); }
  void SetTop(int32_t top) override { object_.Put(L"Top", LongArgument(top)); }
  void SetLeft(int32_t left) override { object_.Put(L"Left", LongArgument(left)); }
  int32_t Width() override { return object_.Get(L"Width").AsLong(); }
  void SetWidth(int32_t width) override { object_.Put(L"Width", LongArgument(width)); }
  void SetHeight(int32_t height) override { object_.Put(L"Height", LongArgument(height)); }

 private:
  static MemberIds& Ids() {
    static MemberIds ids;
    return ids;
  }

  DispatchObject object_;
};

class EngineSection : public report::ReportSection {
 public:
  explicit EngineSection(IDispatch* section) : object_(section, Ids()) {}

  int32_t Height() override { return object_.Get(L"Height").AsLong(); }
  void SetHeight(int32_t height) override { object_.Put(L"Height", LongArgument(height)); }
  Text Name() override { return object_.Get(L"Name").AsText(); }
  void ClearFields() override { object_.Call(L"ClearFields"); }

  std::shared_ptr<report::ReportField> AddField(Text& name) override {
    OwnedBstr argument(name);
    // The engine may replace the name. The reference points into `argument`, so the new text is
    // read back from there once the call has returned.
    VARIANT reference = argument.ByReference();
    OwnedVariant field = object_.Call(L"AddField", &reference, 1);
    name = argument.Read();
    return std::make_shared<EngineField>(field.AsDispatch());
  }

  std::shared_ptr<report::ReportField> Field(const Variant& key) override {
    // The converted key is owned here and freed on leaving, also when ToShort throws. A key that
    // is not numeric reaches the engine as ToVariant made it.
    OwnedVariant argument;
    ToVariant(key, argument.get());
    // The engine takes a position as a 16-bit integer.
    if (key.IsNumeric()) ToShort(*argument.get());
    return std::make_shared<EngineField>(object_.Call(L"Field", argument.get(), 1).AsDispatch());
  }

  int32_t FieldCount() override { return object_.Get(L"FieldCount").AsLong(); }

 private:
  static MemberIds& Ids() {
    static MemberIds ids;
    return ids;
  }

  DispatchObject object_;
};

class EngineReport : public report::Report {
 public:
  explicit EngineReport(IDispatch* report) : object_(report, Ids()) {}

  // The engine may change the path, so the caller's Text is updated after the call. An empty
  // result counts as 0; any other is cut to its low 16 bits, so 65537 would come back as 1.
  int16_t LoadDefinition(Text& path) override {
    OwnedBstr argument(path);
    VARIANT reference = argument.ByReference();
    OwnedVariant result = object_.Call(L"LoadDefinition", &reference, 1);
    path = argument.Read();
    // The result is not read; an engine that answers nothing is as good.
    return V_VT(result.get()) == VT_EMPTY ? 0 : static_cast<int16_t>(result.AsLong());
  }

  std::shared_ptr<report::ReportSection> Section(const Variant& name) override {
    OwnedVariant argument;
    ToVariant(name, argument.get());
    return std::make_shared<EngineSection>(
        object_.Call(L"Section", argument.get(), 1).AsDispatch());
  }

  int32_t OutputTarget() override { return object_.Get(L"OutputTarget").AsLong(); }
  void SetOutputTarget(int32_t target) override {
    object_.Put(L"OutputTarget", LongArgument(target));
  }

  void PrintSection(const Text& name) override {
    OwnedBstr argument(name);
    VARIANT value = argument.ByValue();
    object_.Call(L"PrintSection", &value, 1);
  }

  void EndReport() override { object_.Call(L"EndReport"); }
  void NewPage() override { object_.Call(L"NewPage"); }

  void FitText(report::ReportField& field, Text& text, Text& rest) override {
    // Only the engine's own fields can be handed back to it.
    auto* engineField = dynamic_cast<EngineField*>(&field);
    // The cast gives nullptr for a field of any other implementation, which has no engine object
    // to pass on.
    if (engineField == nullptr) throw RuntimeError(err::kTypeMismatch);
    OwnedBstr textArgument(text);
    OwnedBstr restArgument(rest);
    // All three by reference, as the engine declares them.
    OwnedObject fieldArgument(engineField->Dispatch());
    // The three owners above hold the storage these references point to and must outlive the call.
    // Only the two texts are read back; `field` keeps its object whatever the engine leaves in
    // that slot.
    VARIANT arguments[] = {fieldArgument.ByReference(), textArgument.ByReference(),
                           restArgument.ByReference()};
    object_.Call(L"FitText", arguments, 3);
    text = textArgument.Read();
    rest = restArgument.Read();
  }

  bool Finished() override { return object_.Get(L"Finished").AsBool(); }

  void SetEmailSubject(const Text& subject) override { object_.PutText(L"EmailSubject", subject); }
  void SetEmailAddress(const Text& address) override { object_.PutText(L"EmailAddress", address); }

  std::unique_ptr<report::EventConnection> Connect(report::ReportEvents& receiver) override {
    // The receiver is passed on by reference and not owned, so it has to outlive the returned
    // connection.
    return ConnectReportEvents(object_.Get(), receiver);
  }

 private:
  static MemberIds& Ids() {
    static MemberIds ids;
    return ids;
  }

  DispatchObject object_;
};

}  // namespace

std::shared_ptr<report::Report> CreateEngineReport(const Text& progId) {
  CLSID clsid;
  // An unregistered name and a class that cannot be started give the same error, so callers cannot
  // tell the two apart.
  if (FAILED(CLSIDFromProgID(WidePointer(progId), &clsid))) throw RuntimeError(err::kCannotCreate);
  // The object is asked for as IUnknown first. Asking for Report at once would mix up an object
  // that cannot be created with one that lacks the interface, and these raise different errors.
  IUnknown* object = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                              IID_IUnknown, reinterpret_cast<void**>(&object)))) {
    throw RuntimeError(err::kCannotCreate);
  }
  // Only the engine's own interface will do: the failed request is the
  // run's error.
  IDispatch* dispatch = nullptr;
  // The Report pointer is used as an IDispatch from here on, which works because the engine's
  // interface derives from it.
  const HRESULT asked = object->QueryInterface(IID_Report, reinterpret_cast<void**>(&dispatch));
  if (FAILED(asked)) {
    // No guard owns the object yet, so it must be released by hand before the throw.
    object->Release();
    throw ErrorFromHresult(asked, nullptr, IID_NULL);
  }
  // QueryInterface added a reference for `dispatch`, which keeps the engine alive without this
  // one.
  object->Release();
  const ReleaseAtExit held(dispatch);
  return std::make_shared<EngineReport>(dispatch);
}

std::shared_ptr<report::Report> WrapEngineReport(IUnknown* report) {
  // The object is typed only as far as the caller's declaration goes.
  IDispatch* engine = nullptr;
  // The null test must come first, since the second operand calls through the pointer. Nothing and
  // an object of the wrong kind give the same type mismatch.
  if (report == nullptr ||
      FAILED(report->QueryInterface(IID_Report, reinterpret_cast<void**>(&engine)))) {
    throw RuntimeError(err::kTypeMismatch);
  }
  // Releases only the reference QueryInterface added; the caller's own reference is left as it
  // was.
  const ReleaseAtExit held(engine);
  return std::make_shared<EngineReport>(engine);
}

}  // namespace qm::win32
