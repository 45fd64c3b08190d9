/*
 * Creates the engine with make_shared, as ReportEngine derives from enable_shared_from_this and so
 * needs a shared owner.
 */
#include "reportengine/report_engine_factory.h"

#include "reportengine/report_engine.h"

namespace qm::reportengine {

std::shared_ptr<report::Report> CreateReportEngine(const DeliveryConfig& config,
                                                   std::shared_ptr<Reporter> reporter) {
  return std::make_shared<ReportEngine>(config, std::move(reporter));
}

}  // namespace qm::reportengine
