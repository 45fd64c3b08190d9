// The report engine "Zentrolin.Report" behind the core's engine interface:
// its Report, ReportSection and ReportField objects driven through
// IDispatch by member name, and its events through a connection point.
#pragma once

#include <windows.h>

#include <memory>

#include "core/text.h"
#include "report/engine.h"

namespace qm::win32 {

// A new engine object of the class registered under `progId`, through its
// Report interface; error 429 when there is none, the failed request's
// error when it does not offer that interface.
std::shared_ptr<report::Report> CreateEngineReport(const Text& progId);

// An engine object that someone else created, such as the host passing its
// own Report; takes a reference of its own. Error 13 when the object does
// not answer the engine's Report interface.
std::shared_ptr<report::Report> WrapEngineReport(IUnknown* report);

}  // namespace qm::win32
