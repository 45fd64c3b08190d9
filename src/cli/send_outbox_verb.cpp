// quillmoor send-outbox: sends the messages an earlier run kept in the
// outbox.
#include <cstdio>

#include "cli/verbs.h"
#include "reportengine/delivery/delivery.h"
#include "reportengine/delivery/mail_delivery.h"

namespace qm::cli {

int RunSendOutbox(const Arguments& args) {
  if (!args.words.empty()) throw UsageError{"send-outbox takes no words, only --output DIR"};
  reportengine::DeliveryOverrides overrides;
  if (args.options.count("--output")) overrides.outputDir = OutputFolder(args);
  reportengine::SendOutbox(reportengine::DeliveryConfig::FromEnvironment(overrides));
  return ReportMailSummary();
}

int ReportMailSummary() {
  const reportengine::MailSummary& summary = reportengine::RunMailSummary();
  std::fputs(summary.Report().c_str(), stderr);
  return summary.AllDelivered() ? 0 : 1;
}

}  // namespace qm::cli
