// E-mail delivery: one message per call, sent over SMTP or kept in the
// outbox. The recipient comes from the data, so it is checked before it goes
// anywhere near a header or the SMTP envelope.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/error.h"
#include "reportengine/delivery/delivery_error.h"
#include "reportengine/delivery/mail_delivery.h"
#include "reportengine/delivery/mail_message.h"
#include "reportengine/delivery/outbox.h"
#include "reportengine/delivery/pending_file.h"

namespace qm::reportengine {
namespace {

using report::OutputTarget;

// The body of a message whose definition has no note of its own.
constexpr char kAttachedNote[] = "The report is attached.";

// Tries of one message, and the pauses between them.
constexpr int kMostAttempts = 3;
// Indexed by attempt - 1: 500 ms after the first try, 1500 ms after the second. Nothing follows
// the last try, hence one entry fewer than kMostAttempts.
constexpr std::chrono::milliseconds kBackOff[kMostAttempts - 1] = {std::chrono::milliseconds(500),
                                                                   std::chrono::milliseconds(1500)};

// Used when the document has no open descriptor, only a path.
std::string ReadDocument(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ThrowDeliveryError("cannot read the document '" + path +
                       "' to attach it: " + std::strerror(errno));
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return std::move(bytes).str();
}

// The body names what the report is about, so that two reports to one recipient
// can be told apart.
std::string Body(OutputTarget target, const Document& document) {
  if (target == OutputTarget::kEmailText) return document.plainText;
  // With the title line "Sales 0001" and no mail note, the body is that line, a blank line and
  // "The report is attached."
  const std::string note = (document.mailNote.empty() ? kAttachedNote : document.mailNote) + "\n";
  if (document.titleLine.empty()) return note;
  return document.titleLine + "\n\n" + note;
}

std::string Compose(const DeliveryConfig& config, OutputTarget target, const Document& document,
                    const std::string& to, const std::string& subject) {
  MailMessage message;
  message.from = config.mailFrom;
  message.fromName = config.mailFromName;
  message.to = to;
  message.subject = subject;
  message.body = Body(target, document);
  message.attachmentName =
      AttachmentFileName(document.titleLine.empty() ? document.title : document.titleLine);
  // An open descriptor wins over the path, so the attachment is this run's PDF even if the name
  // has since been given to another file.
  message.attachment = document.pdfFile >= 0 ? ReadWholeFile(document.pdfFile, document.pdfPath)
                                             : ReadDocument(document.pdfPath);
  message.date = std::time(nullptr);
  return ComposeMessage(message);
}

// A message that may have arrived is not tried again, whatever the failure, since the recipient
// could get it twice.
bool WorthAnotherTry(const SmtpOutcome& outcome) {
  return (outcome.kind == SmtpOutcome::kDeferred || outcome.kind == SmtpOutcome::kBroken ||
          outcome.kind == SmtpOutcome::kUnreachable) &&
         !outcome.mayHaveArrived;
}

}  // namespace

MailDelivery::MailDelivery(const DeliveryConfig& config, MailSummary& summary)
    : config_(config), summary_(summary) {}

MailDelivery::~MailDelivery() = default;

// Every message has a sender, so a bad one stops all e-mail targets. An SMTP problem does not stop
// the outbox target: a bad QUILLMOOR_SMTP_TIMEOUT fails kEmail but not kOutbox.
void MailDelivery::CheckSettings(OutputTarget target) const {
  if (!config_.mailFromProblem.empty()) ThrowDeliveryError(config_.mailFromProblem);
  if (target != OutputTarget::kOutbox && !config_.smtpProblem.empty()) {
    ThrowDeliveryError(config_.smtpProblem);
  }
}

SmtpOutcome MailDelivery::Send(const std::string& recipient, const std::string& message) {
  if (!stopped_.empty()) {
    return {SmtpOutcome::kStopped, "not tried, sending stopped earlier in this run: " + stopped_};
  }
  // Opened at the first message to send and kept for the later ones, so a run that only writes to
  // the outbox creates no session.
  if (!session_) session_ = std::make_unique<SmtpSession>(config_);
  SmtpOutcome outcome;
  for (int attempt = 1; attempt <= kMostAttempts; ++attempt) {
    outcome = session_->Send(recipient, message);
    if (!WorthAnotherTry(outcome) || attempt == kMostAttempts) break;
    std::this_thread::sleep_for(kBackOff[attempt - 1]);
  }
  // These two outcomes would meet the next recipient as well, so later calls return at the top
  // with this reason. A deferred message or a broken connection leaves the run sending.
  if (outcome.kind == SmtpOutcome::kUnreachable || outcome.kind == SmtpOutcome::kStopped) {
    stopped_ = outcome.reason;
  }
  // Still worth another try after the loop means that the tries ran out. Added after stopped_ is
  // set, so the count is not repeated for messages that were never tried.
  if (outcome.kind != SmtpOutcome::kSent && WorthAnotherTry(outcome)) {
    outcome.reason += " (tried " + std::to_string(kMostAttempts) + " times)";
  }
  return outcome;
}

MailOutcome MailDelivery::Deliver(OutputTarget target, const Document& document,
                                  const std::string& recipient, const std::string& subject) {
  if (!report::IsEmailTarget(target)) throw RuntimeError(err::kInvalidCall);
  // Must come before the smtpUrl test below: an unusable URL leaves smtpUrl empty, and the message
  // would otherwise pass as written to the outbox for want of a server.
  CheckSettings(target);
  // Empty for two different failures, a recipient that is not a plain address and a domain with no
  // ASCII form; the reason below tells them apart.
  const std::optional<std::string> address =
      IsPlainAddress(recipient) ? WithAsciiDomain(recipient) : std::nullopt;
  if (!address) {
    // The message is kept, without a To header, and the run goes on with the
    // next recipient.
    const std::string reason = IsPlainAddress(recipient)
                                   ? "its domain is not a valid international domain name"
                                   : "not a plain e-mail address";
    // The empty recipient passed to Compose keeps the unusable address out of the headers.
    const std::string path =
        WriteToOutbox(config_.outputDir, recipient,
                      WithNotSentNote(Compose(config_, target, document, "", subject), reason));
    summary_.Kept(QuotedForDisplay(recipient), reason, path);
    return {false, path, reason};
  }
  const std::string message = Compose(config_, target, document, *address, subject);
  // Counts as delivered even when a sending target has no server, because the outbox is then the
  // expected place; the reason tells the user why.
  if (target == OutputTarget::kOutbox || config_.smtpUrl.empty()) {
    const std::string path = WriteToOutbox(config_.outputDir, *address, message);
    summary_.Written(*address, path);
    return {true, path, target == OutputTarget::kOutbox ? "" : "no SMTP server configured"};
  }
  const SmtpOutcome outcome = Send(*address, message);
  if (outcome.kind == SmtpOutcome::kSent) {
    summary_.Sent(*address);
    return {true, config_.smtpUrl, ""};
  }
  // A failed send is returned, not thrown, so the caller can go on to the next report. The outbox
  // gets the same composed message with the reason added.
  const std::string path =
      WriteToOutbox(config_.outputDir, *address, WithNotSentNote(message, outcome.reason));
  summary_.Kept(*address, outcome.reason, path);
  return {false, path, outcome.reason};
}

}  // namespace qm::reportengine
