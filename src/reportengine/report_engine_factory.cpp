#include "reportengine/report_engine_factory.h"

#include "reportengine/report_engine.h"

namespace qm::reportengine {

std::shared_ptr<report::Report> CreateReportEngine() {
  return std::make_shared<ReportEngine>(DeliveryConfig::FromEnvironment());
}

}  // namespace qm::reportengine
