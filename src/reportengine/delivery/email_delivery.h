// The e-mail targets (6, 7, 8): the report is kept in the output folder under
// a name with its recipient and goes as one message to the address the host
// gave, over the run's MailDelivery (sent, or kept in the outbox).
#pragma once

#include "report/engine.h"
#include "reportengine/delivery/mail_delivery.h"
#include "reportengine/delivery/output_delivery.h"
#include "reportengine/reporter.h"

namespace qm::reportengine {

class EmailDelivery final : public OutputDelivery {
 public:
  EmailDelivery(report::OutputTarget target, MailDelivery& mail, Reporter& reporter)
      : target_(target), mail_(mail), reporter_(reporter) {}
  // A mail setting that cannot be used stops an e-mail run before it
  // prints, and no other.
  void CheckBeforePrinting() override { mail_.CheckSettings(target_); }
  bool NeedsPlainText() const override { return target_ == report::OutputTarget::kEmailText; }
  Document Publish(const FinishedReport& report) override;
  void Deliver(const FinishedReport& report, const Document& document) override;

 private:
  report::OutputTarget target_;
  MailDelivery& mail_;
  Reporter& reporter_;
};

}  // namespace qm::reportengine
