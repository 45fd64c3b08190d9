#include "reportengine/report_engine_factory.h"

#include "reportengine/report_engine.h"

namespace qm::reportengine {

std::shared_ptr<report::Report> CreateReportEngine(const DeliveryConfig& config) {
  return std::make_shared<ReportEngine>(config);
}

}  // namespace qm::reportengine
