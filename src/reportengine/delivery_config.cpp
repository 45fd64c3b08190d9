// Delivery is configured from the environment of the process. The SMTP
// password is never one of its values: only the path of the file that holds
// it, read when a message is sent.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "reportengine/delivery.h"
#include "reportengine/delivery_error.h"
#include "reportengine/mail_message.h"
#include "reportengine/smtp_send.h"

namespace qm::reportengine {
namespace {

// The variable's value; empty when it is unset.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void SetUnlessEmpty(std::string& setting, const char* name) {
  if (std::string value = Variable(name); !value.empty()) setting = std::move(value);
}

// The text as a whole number from `low` to `high`; nothing for any other
// text (blanks and line ends included).
std::optional<long> WholeNumber(const std::string& text, long low, long high) {
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || number < low || number > high) {
    return std::nullopt;
  }
  return number;
}

// A target that is not a whole number is reported and passed over: the
// engine then starts at its own first target.
void ReadStartTarget(DeliveryConfig& config) {
  const std::string value = Variable("QUILLMOOR_OUTPUT_TARGET");
  if (value.empty()) return;
  const std::optional<long> target = WholeNumber(value, INT32_MIN, INT32_MAX);
  if (!target) {
    std::fprintf(stderr,
                 "quillmoor: QUILLMOOR_OUTPUT_TARGET %s is not a whole number; using target %d\n",
                 QuotedForDisplay(value).c_str(), static_cast<int>(config.startTarget));
    return;
  }
  config.startTarget = static_cast<int32_t>(*target);
}

// A number of copies that is not a whole number from 1 to kMostCopies is refused:
// printing a different number would be a silent surprise.
void ReadCopies(DeliveryConfig& config) {
  const std::string value = Variable("QUILLMOOR_COPIES");
  if (value.empty()) return;
  const std::optional<long> copies = WholeNumber(value, 1, kMostCopies);
  if (!copies) {
    ThrowDeliveryError("QUILLMOOR_COPIES " + QuotedForDisplay(value) +
                       " is not a number of copies from 1 to " + std::to_string(kMostCopies));
  }
  config.copies = static_cast<int>(*copies);
}

void ReadSmtpUrl(DeliveryConfig& config) {
  const std::string url = Variable("QUILLMOOR_SMTP_URL");
  if (url.empty()) return;
  if (const std::string problem = SmtpUrlProblem(url); !problem.empty()) {
    // A URL with a user part may carry a password: it is not repeated.
    const std::string shown =
        url.find('@') == std::string::npos ? " " + QuotedForDisplay(url) : std::string();
    ThrowDeliveryError("QUILLMOOR_SMTP_URL" + shown + " is not usable: " + problem);
  }
  config.smtpUrl = url;
}

void ReadMailFrom(DeliveryConfig& config) {
  const std::string from = Variable("QUILLMOOR_MAIL_FROM");
  if (from.empty()) return;
  if (!IsPlainAddress(from)) {
    ThrowDeliveryError("QUILLMOOR_MAIL_FROM " + QuotedForDisplay(from) +
                       " is not a plain e-mail address such as reports@example.com");
  }
  config.mailFrom = from;
}

// A password in the environment is visible to every process of the user
// and ends up in crash reports; it is not taken from there.
void WarnAboutPasswordVariable() {
  if (std::getenv("QUILLMOOR_SMTP_PASSWORD") != nullptr) {
    std::fputs(
        "quillmoor: QUILLMOOR_SMTP_PASSWORD is ignored; put the password in a file and name it "
        "in QUILLMOOR_SMTP_PASSWORD_FILE\n",
        stderr);
  }
}

}  // namespace

DeliveryConfig DeliveryConfig::FromEnvironment() {
  DeliveryConfig config;
  ReadStartTarget(config);
  SetUnlessEmpty(config.outputDir, "QUILLMOOR_OUTPUT_DIR");
  SetUnlessEmpty(config.printCommand, "QUILLMOOR_PRINT_COMMAND");
  SetUnlessEmpty(config.printer, "QUILLMOOR_PRINTER");
  ReadCopies(config);
  SetUnlessEmpty(config.printTitle, "QUILLMOOR_PRINT_TITLE");
  ReadSmtpUrl(config);
  SetUnlessEmpty(config.smtpUser, "QUILLMOOR_SMTP_USER");
  SetUnlessEmpty(config.smtpPasswordFile, "QUILLMOOR_SMTP_PASSWORD_FILE");
  WarnAboutPasswordVariable();
  ReadMailFrom(config);
  return config;
}

}  // namespace qm::reportengine
