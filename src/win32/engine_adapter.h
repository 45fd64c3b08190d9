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
// Report interface (or plain IDispatch); error 429 when there is none, 430
// when it offers neither.
std::shared_ptr<report::Report> CreateEngineReport(const Text& progId);

// An engine object that someone else created, such as the host passing its
// own Report; takes a reference of its own.
std::shared_ptr<report::Report> WrapEngineReport(IDispatch* report);

}  // namespace qm::win32
