// Making our report engine, for the host start-up to register under the
// engine's ProgID.
#pragma once

#include <memory>

#include "report/engine.h"
#include "reportengine/delivery/delivery.h"
#include "reportengine/reporter.h"

namespace qm::reportengine {

// A new engine that delivers as the host configured it and tells its user
// through `reporter`; its output target starts as config.startTarget.
std::shared_ptr<report::Report> CreateReportEngine(
    const DeliveryConfig& config, std::shared_ptr<Reporter> reporter = StandardErrorReporter());

}  // namespace qm::reportengine
