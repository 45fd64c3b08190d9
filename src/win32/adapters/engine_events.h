// The sink of the engine's ReportEvents: a dispinterface object advised on
// the engine's connection point for as long as the connection lives.
#pragma once

#include <windows.h>

#include <memory>

#include "report/engine.h"

namespace qm::win32 {

// Fails with the engine's error when it offers no ReportEvents connection
// point or refuses the sink.
std::unique_ptr<report::EventConnection> ConnectReportEvents(IDispatch* report,
                                                             report::ReportEvents& receiver);

}  // namespace qm::win32
