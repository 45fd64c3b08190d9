// E-mail delivery for a run (the e-mail targets): one message per report,
// sent over one SMTP connection or kept in the outbox, and what became of
// each message for the summary at the end of the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report/engine.h"
#include "reportengine/delivery/delivery.h"
#include "reportengine/delivery/smtp_send.h"

namespace qm::reportengine {

// What became of the messages of this process's run.
class MailSummary {
 public:
  void Sent(const std::string& address);
  // In the outbox as asked (target 8, or no server configured).
  void Written(const std::string& address, const std::string& path);
  // In the outbox although it was to be sent, or because its address cannot
  // be used.
  void Kept(const std::string& address, const std::string& reason, const std::string& path);

  // Whether every message went where it was to go.
  bool AllDelivered() const { return kept_.empty(); }
  bool Empty() const { return sent_ == 0 && written_ == 0 && kept_.empty(); }
  // The lines for standard error: the counts, then each message kept with
  // its address and the reason ("" when there was no message).
  std::string Report() const;

 private:
  struct KeptMessage {
    std::string address, reason, path;
  };
  int sent_ = 0;
  int written_ = 0;
  std::string outbox_;
  std::vector<KeptMessage> kept_;
};

// The summary of the command's run.
MailSummary& RunMailSummary();

// Where one message went.
struct MailOutcome {
  bool delivered = true;  // sent, or in the outbox as asked
  std::string where;      // the server's URL or the outbox file
  std::string reason;     // why it is in the outbox ("" when sent)
};

class MailDelivery {
 public:
  // What becomes of each message is recorded in the summary.
  explicit MailDelivery(const DeliveryConfig& config, MailSummary& summary = RunMailSummary());
  ~MailDelivery();

  // Fails with the setting's own message when a mail setting that the
  // target needs cannot be used.
  void CheckSettings(report::OutputTarget target) const;

  // Sends the document or keeps it in the outbox, and records which. A
  // message that cannot be sent is kept with the reason; only an outbox that
  // cannot be written fails (a RunTimeError).
  MailOutcome Deliver(report::OutputTarget target, const Document& document,
                      const std::string& recipient, const std::string& subject);

  // A message as composed (or read back from the outbox) to one recipient:
  // tried again after a short pause while the server defers it or the
  // connection breaks, a bounded number of times. Once the server cannot be
  // reached or used, nothing more is tried in this run.
  SmtpOutcome Send(const std::string& recipient, const std::string& message);

 private:
  const DeliveryConfig& config_;
  MailSummary& summary_;
  std::unique_ptr<SmtpSession> session_;
  std::string stopped_;  // why sending ended early, or ""
};

// Sends every message the outbox of config.outputDir holds through the
// configured server, moving each one sent to outbox/sent/; one that cannot
// be sent stays, with the new reason. Records each in the summary. Fails
// with a RunTimeError when no server is configured or another process is
// sending the same outbox.
void SendOutbox(const DeliveryConfig& config, MailSummary& summary = RunMailSummary());

}  // namespace qm::reportengine
