// Making our report engine, for the host start-up to register under the
// engine's ProgID.
#pragma once

#include <memory>

#include "report/engine.h"

namespace qm::reportengine {

// A new engine; its output target starts as the environment configures it.
std::shared_ptr<report::Report> CreateReportEngine();

}  // namespace qm::reportengine
