/*
 * Tallies what became of e-mail messages and turns the tally into text for the user.
 * RunMailSummary hands out one object for the whole process, so results reported by separate
 * callers add up in it.
 */
#include <filesystem>

#include "reportengine/delivery/mail_delivery.h"

namespace qm::reportengine {

void MailSummary::Sent(const std::string&) { ++sent_; }

void MailSummary::Written(const std::string&, const std::string& path) {
  ++written_;
  // Only the folder of the latest file is remembered, as Report names a single outbox.
  outbox_ = std::filesystem::path(path).parent_path().string();
}

void MailSummary::Kept(const std::string& address, const std::string& reason,
                       const std::string& path) {
  kept_.push_back({address, reason, path});
}

std::string MailSummary::Report() const {
  if (Empty()) return "";
  std::string counts = std::to_string(sent_) + " sent";
  if (written_ > 0) counts += ", " + std::to_string(written_) + " written to the outbox " + outbox_;
  if (!kept_.empty()) {
    counts += ", " + std::to_string(kept_.size()) + " not sent and kept in the outbox";
  }
  std::string out = "quillmoor: e-mail: " + counts + "\n";
  for (const KeptMessage& message : kept_) {
    out += "quillmoor:   " + message.address + ": " + message.reason + " (" + message.path + ")\n";
  }
  return out;
}

MailSummary& RunMailSummary() {
  static MailSummary summary;
  return summary;
}

}  // namespace qm::reportengine
