// The printer target: the report is kept in the output folder and handed to
// the print command (PrintDocument); the run waits until it has accepted it.
#pragma once

#include "reportengine/delivery/delivery.h"
#include "reportengine/delivery/output_delivery.h"
#include "reportengine/delivery/preview_delivery.h"
#include "reportengine/reporter.h"

namespace qm::reportengine {

class PrinterDelivery final : public OutputDelivery {
 public:
  // `preview` is the one a print may have been asked from.
  PrinterDelivery(const DeliveryConfig& config, Reporter& reporter, ReportRun& run,
                  PreviewDelivery& preview)
      : config_(config), reporter_(reporter), run_(run), preview_(preview) {}
  void Deliver(const FinishedReport& report, const Document& document) override;

 private:
  const DeliveryConfig& config_;
  Reporter& reporter_;
  ReportRun& run_;
  PreviewDelivery& preview_;
};

}  // namespace qm::reportengine
