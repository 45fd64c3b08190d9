/*
 * Builds one delivery object for each output target and looks up the one a target asks for. The
 * e-mail deliveries share one MailDelivery, and the printer delivery is handed the preview.
 */
#include "reportengine/delivery/deliveries.h"

namespace qm::reportengine {

using report::OutputTarget;

// Members are built in declaration order, so mail_ and preview_ exist before the deliveries that
// take them.
Deliveries::Deliveries(const DeliveryConfig& config, Reporter& reporter, ReportRun& run)
    : mail_(config),
      file_(reporter, run),
      preview_(reporter, run),
      printer_(config, reporter, run, preview_),
      email_(OutputTarget::kEmail, mail_, reporter),
      emailText_(OutputTarget::kEmailText, mail_, reporter),
      outbox_(OutputTarget::kOutbox, mail_, reporter) {}

OutputDelivery& Deliveries::For(OutputTarget target) {
  switch (target) {
    case OutputTarget::kPreview:
      return preview_;
    case OutputTarget::kFile:
      return file_;
    case OutputTarget::kPrinter:
      return printer_;
    case OutputTarget::kEmail:
      return email_;
    case OutputTarget::kEmailText:
      return emailText_;
    case OutputTarget::kOutbox:
      return outbox_;
  }
  // A value outside the enumerators, which a cast can produce, ends up here.
  return file_;
}

}  // namespace qm::reportengine
