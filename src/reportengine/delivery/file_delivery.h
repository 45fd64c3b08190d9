// The file target (and any number no target has): the report is kept in the
// output folder, and that is all.
#pragma once

#include "reportengine/delivery/output_delivery.h"
#include "reportengine/reporter.h"

namespace qm::reportengine {

class FileDelivery final : public OutputDelivery {
 public:
  FileDelivery(Reporter& reporter, ReportRun& run) : reporter_(reporter), run_(run) {}
  void Deliver(const FinishedReport& report, const Document& document) override;

 private:
  Reporter& reporter_;
  ReportRun& run_;
};

}  // namespace qm::reportengine
