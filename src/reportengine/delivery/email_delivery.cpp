/*
 * Publishes a report under a name with its recipient, hands it to the shared MailDelivery and
 * notes for the user where the message ended up.
 */
#include "reportengine/delivery/email_delivery.h"

#include "core/text.h"
#include "reportengine/delivery/mail_message.h"

namespace qm::reportengine {

Document EmailDelivery::Publish(const FinishedReport& report) {
  return PublishedDocument(report, report.recipient);
}

void EmailDelivery::Deliver(const FinishedReport& report, const Document& document) {
  const std::string& recipient = report.recipient;
  const MailOutcome outcome = mail_.Deliver(target_, document, recipient, report.subject);
  if (outcome.delivered) {
    // A delivered message can still have a reason, such as no SMTP server being configured; it
    // follows in brackets.
    reporter_.Note("the report for " + WithoutControls(recipient) + " went to " +
                   WithoutControls(outcome.where) +
                   (outcome.reason.empty() ? "" : " (" + outcome.reason + ")"));
  } else {
    // A plain address can get here too, when its domain is invalid or sending failed; anything
    // else is quoted.
    const std::string shown =
        IsPlainAddress(recipient) ? WithoutControls(recipient) : QuotedForDisplay(recipient);
    reporter_.Note("the report for " + shown + " was not sent: " + outcome.reason +
                   "; it is kept in " + WithoutControls(outcome.where));
  }
}

}  // namespace qm::reportengine
