// One delivery for each output target, living as long as the engine: a
// preview stays up while the print asked from it runs, and the e-mail
// targets share the run's connection to the mail server.
#pragma once

#include "report/engine.h"
#include "reportengine/delivery/delivery.h"
#include "reportengine/delivery/email_delivery.h"
#include "reportengine/delivery/file_delivery.h"
#include "reportengine/delivery/mail_delivery.h"
#include "reportengine/delivery/preview_delivery.h"
#include "reportengine/delivery/printer_delivery.h"
#include "reportengine/reporter.h"

namespace qm::reportengine {

class Deliveries {
 public:
  // `config` must outlive the deliveries.
  Deliveries(const DeliveryConfig& config, Reporter& reporter, ReportRun& run);
  Deliveries(const Deliveries&) = delete;
  Deliveries& operator=(const Deliveries&) = delete;

  OutputDelivery& For(report::OutputTarget target);
  // Whether the preview of the last delivery is still up.
  bool PreviewOpen() const { return preview_.IsOpen(); }

 private:
  MailDelivery mail_;  // the run's connection to the mail server
  FileDelivery file_;
  PreviewDelivery preview_;
  PrinterDelivery printer_;
  EmailDelivery email_;
  EmailDelivery emailText_;
  EmailDelivery outbox_;
};

}  // namespace qm::reportengine
