/*
 * Connects a receiver in the core to the engine's print button event. ConnectReportEvents first
 * finds the event's id in a type description of the engine, then advises an EventSink on the
 * connection point and returns a SinkConnection that owns both. When the engine fires, the sink
 * compares the id and calls the receiver, turning exceptions into COM results. Destroying the
 * connection first cuts the sink off from the receiver and then ends the advice, so the receiver
 * must live at least that long.
 */
#include "win32/adapters/engine_events.h"

#include <ocidl.h>

#include <new>

#include "Quillmoor_h.h"
#include "win32/com/com_object.h"
#include "win32/com/com_reference.h"
#include "core/error.h"
#include "win32/com/errors.h"
#include "win32/com/variant_bridge.h"

namespace qm::win32 {

namespace {

// The version of the engine's type library that describes ReportEvents.
constexpr WORD kEngineLibraryMajor = 14;
constexpr WORD kEngineLibraryMinor = 3;

template <typename Interface>
void ReleaseAll(Interface*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// ReportEvents as described in `library`, or nullptr.
ITypeInfo* EventsInLibrary(ITypeLib* library) {
  ITypeInfo* events = nullptr;
  if (library == nullptr || FAILED(library->GetTypeInfoOfGuid(DIID_ReportEvents, &events))) {
    return nullptr;
  }
  return events;
}

// Goes from any type description to the library that contains it and looks for the events there.
// GetContainingTypeLib also delivers an index, which is not used. The caller owns the result.
ITypeInfo* EventsBeside(ITypeInfo* info) {
  if (info == nullptr) return nullptr;
  ITypeLib* library = nullptr;
  UINT index = 0;
  ITypeInfo* events = nullptr;
  if (SUCCEEDED(info->GetContainingTypeLib(&library, &index))) {
    events = EventsInLibrary(library);
    library->Release();
  }
  return events;
}

// The engine's description of ReportEvents: from its class information, else
// from the type library of its Report, else from the registered library.
ITypeInfo* EventsTypeInfo(IDispatch* report) {
  // Each source is tried only while `events` is still null, and a failed step merely leads on to
  // the next one. The result carries a reference the caller must release, and it is nullptr when
  // all three sources fail.
  ITypeInfo* events = nullptr;
  IProvideClassInfo* provider = nullptr;
  if (SUCCEEDED(
          report->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provider)))) {
    ITypeInfo* classInfo = nullptr;
    if (SUCCEEDED(provider->GetClassInfo(&classInfo))) {
      events = EventsBeside(classInfo);
      classInfo->Release();
    }
    provider->Release();
  }
  if (events == nullptr) {
    ITypeInfo* reportInfo = nullptr;
    if (SUCCEEDED(report->GetTypeInfo(0, LOCALE_USER_DEFAULT, &reportInfo))) {
      events = EventsBeside(reportInfo);
      reportInfo->Release();
    }
  }
  if (events == nullptr) {
    ITypeLib* library = nullptr;
    if (SUCCEEDED(LoadRegTypeLib(LIBID_ZentrolinReport, kEngineLibraryMajor, kEngineLibraryMinor, 0,
                                 &library))) {
      events = EventsInLibrary(library);
      library->Release();
    }
  }
  return events;
}

DISPID PrintToPrinterButtonId(IDispatch* report) {
  ITypeInfo* events = EventsTypeInfo(report);
  if (events == nullptr) {
    throw RunTimeError(err::kNoInterface, u"The report engine does not describe its events");
  }
  // The id is looked up by name, so it is the one the engine itself declares. GetIDsOfNames takes
  // non-const strings, hence the cast.
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"PrintToPrinterButton")};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = events->GetIDsOfNames(names, 1, &id);
  // Released before the result is tested, so that the throw below cannot leak it.
  events->Release();
  if (FAILED(hr)) throw ErrorFromHresult(hr, nullptr, IID_NULL);
  return id;
}

// A failure of the handler, in the form the engine's Invoke hands back.
HRESULT FillException(EXCEPINFO* exception, const RunTimeError& error) {
  // A caller that wants no details may pass null and still gets DISP_E_EXCEPTION. The two strings
  // become the caller's to free.
  if (exception != nullptr) {
    *exception = {};
    exception->scode = HresultFromNumber(error.Number());
    exception->bstrSource = SysAllocString(WidePointer(error.Source()));
    exception->bstrDescription = SysAllocString(WidePointer(error.Description()));
  }
  return DISP_E_EXCEPTION;
}

// The object the engine calls. It holds a bare pointer to the receiver, which Detach clears, while
// its own life is counted by references and may outlast the connection.
class EventSink : public LateBoundObject<> {
 public:
  EventSink(report::ReportEvents& receiver, DISPID printButton)
      : receiver_(&receiver), printButton_(printButton) {}

  // Events that arrive after the connection ended reach nobody.
  void Detach() { receiver_ = nullptr; }

  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    // No names are offered: the engine fires events by id, and the one id needed was found before
    // the sink was made.
    return DISP_E_UNKNOWNNAME;
  }

  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result,
                      EXCEPINFO* exception, UINT*) override {
    if (result != nullptr) VariantInit(result);
    // The events the report does not handle are accepted and passed over.
    if (id != printButton_ || receiver_ == nullptr) return S_OK;
    // The handler may end this very connection; the sink stays until it
    // returns.
    AddRef();
    HRESULT hr = S_OK;
    // No C++ exception may cross into the engine, so each one becomes an HRESULT with details. The
    // handler for RunTimeError comes first to keep the report's own number and text; the last one
    // catches whatever is left.
    try {
      receiver_->PrintToPrinterButton();
    } catch (const RunTimeError& error) {
      hr = FillException(exception, error);
    } catch (const std::bad_alloc&) {
      hr = FillException(exception, RuntimeError(err::kOutOfMemory));  // Out of memory
    } catch (...) {
      hr = FillException(exception, RuntimeError(err::kInternal));
    }
    // This may drop the last reference and destroy the sink, so only the local `hr` is used
    // afterwards.
    Release();
    return hr;
  }

 protected:
  void* Find(REFIID iid) override {
    // Advise asks the sink for the event interface. A dispinterface has no methods beyond
    // IDispatch, so that pointer answers for it.
    if (IsEqualIID(iid, DIID_ReportEvents)) return static_cast<IDispatch*>(this);
    return LateBoundObject::Find(iid);
  }

 private:
  ~EventSink() override = default;

  report::ReportEvents* receiver_;
  DISPID printButton_;
};

class SinkConnection : public report::EventConnection {
 public:
  SinkConnection(IConnectionPoint* point, EventSink* sink, DWORD cookie)
      : point_(point), sink_(sink), cookie_(cookie) {}
  ~SinkConnection() override {
    // Detaching comes first and happens even on the early return below, because the engine may
    // still hold the sink and fire into it after the receiver is gone.
    sink_->Detach();
    if (!OutsideCallsAreSafe()) return;  // the process takes the connection with it
    point_->Unadvise(cookie_);
    point_->Release();
    sink_->Release();
  }
  // A copy would end the same advice and release the same references a second time.
  SinkConnection(const SinkConnection&) = delete;
  SinkConnection& operator=(const SinkConnection&) = delete;

 private:
  IConnectionPoint* point_;
  EventSink* sink_;
  DWORD cookie_;
};

}  // namespace

std::unique_ptr<report::EventConnection> ConnectReportEvents(IDispatch* report,
                                                             report::ReportEvents& receiver) {
  // Done before anything is acquired, so a throw from here leaves nothing to release.
  const DISPID printButton = PrintToPrinterButtonId(report);
  IConnectionPointContainer* container = nullptr;
  HRESULT hr =
      report->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr)) throw ErrorFromHresult(hr, nullptr, IID_NULL);
  IConnectionPoint* point = nullptr;
  hr = container->FindConnectionPoint(DIID_ReportEvents, &point);
  // The container has done its work whether or not the point was found, and releasing it here
  // covers both outcomes.
  ReleaseAll(container);
  if (FAILED(hr)) throw ErrorFromHresult(hr, nullptr, IID_NULL);
  EventSink* sink = nullptr;
  try {
    sink = new EventSink(receiver, printButton);
  } catch (...) {
    point->Release();
    throw;
  }
  DWORD cookie = 0;
  // On success the engine holds a reference of its own to the sink. The one from `new` stays here
  // and passes to the SinkConnection.
  hr = point->Advise(sink, &cookie);
  if (FAILED(hr)) {
    point->Release();
    sink->Release();
    throw ErrorFromHresult(hr, nullptr, IID_NULL);
  }
  try {
    return std::make_unique<SinkConnection>(point, sink, cookie);
  } catch (...) {
    // Without a SinkConnection nobody would end the advice later, so its three destructor steps
    // are repeated by hand.
    point->Unadvise(cookie);
    point->Release();
    sink->Release();
    throw;
  }
}

}  // namespace qm::win32
