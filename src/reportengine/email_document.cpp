// E-mail delivery: one message per call, sent over SMTP or left in the
// outbox. The recipient comes from the data, so it is checked before it goes
// anywhere near a header or the SMTP envelope.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "core/error.h"
#include "reportengine/delivery.h"
#include "reportengine/delivery_error.h"
#include "reportengine/mail_message.h"
#include "reportengine/outbox.h"
#include "reportengine/pending_file.h"
#include "reportengine/smtp_send.h"

namespace qm::reportengine {
namespace {

constexpr int32_t kTargetAttached = 6;  // a short note, the PDF attached
constexpr int32_t kTargetText = 7;      // the report's text as the body, the PDF attached
constexpr int32_t kTargetOutbox = 8;    // written to the outbox, never sent

constexpr char kAttachedNote[] = "The expense report is attached.\n";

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

std::string Compose(const DeliveryConfig& config, int32_t target, const Document& document,
                    const std::string& to, const std::string& subject) {
  MailMessage message;
  message.from = config.mailFrom;
  message.to = to;
  message.subject = subject;
  message.body = target == kTargetText ? document.plainText : kAttachedNote;
  message.attachmentName = AttachmentFileName(document.title);
  message.attachment = document.pdfFile >= 0 ? ReadWholeFile(document.pdfFile, document.pdfPath)
                                             : ReadDocument(document.pdfPath);
  message.date = std::time(nullptr);
  return ComposeMessage(message);
}

}  // namespace

std::string EmailDocument(const DeliveryConfig& config, int32_t target, const Document& document,
                          const std::string& recipient, const std::string& subject) {
  if (target != kTargetAttached && target != kTargetText && target != kTargetOutbox) {
    throw RuntimeError(err::kInvalidCall);
  }
  if (!IsPlainAddress(recipient)) {
    // The message is kept, without a To header, and the run goes on with the
    // next owner.
    const std::string path =
        WriteToOutbox(config.outputDir, recipient, Compose(config, target, document, "", subject));
    std::fprintf(stderr,
                 "quillmoor: not sending to %s: not a plain e-mail address; message written to "
                 "%s\n",
                 QuotedForDisplay(recipient).c_str(), path.c_str());
    return path;
  }
  const std::string message = Compose(config, target, document, recipient, subject);
  if (target != kTargetOutbox && !config.smtpUrl.empty()) {
    SendOverSmtp(config, recipient, message);
    return config.smtpUrl;
  }
  const std::string path = WriteToOutbox(config.outputDir, recipient, message);
  std::fprintf(stderr, "quillmoor: %smessage to %s written to %s\n",
               target == kTargetOutbox ? "" : "no SMTP server configured; ", recipient.c_str(),
               path.c_str());
  return path;
}

}  // namespace qm::reportengine
