// Delivery is configured from the environment of the process, under what
// the host overrides. The SMTP
// password is never one of its values: only the path of the file that holds
// it, read when a message is sent.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "reportengine/delivery/delivery.h"
#include "reportengine/delivery/delivery_error.h"
#include "reportengine/delivery/mail_message.h"
#include "reportengine/delivery/smtp_send.h"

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

// The value as a whole number within [lowest, highest], or nullopt.
std::optional<long> WholeNumber(const std::string& value, long lowest, long highest) {
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(value.c_str(), &end, 10);
  if (errno != 0 || end == value.c_str() || *end != '\0' || number < lowest || number > highest) {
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

// A mail setting that cannot be used is kept as the reason, not thrown: it
// must not stop a run that sends no mail, and an e-mail run reports it.
void NoteProblem(std::string& problems, const std::string& problem) {
  if (problems.empty()) problems = problem;
}

void ReadSmtpUrl(DeliveryConfig& config) {
  const std::string url = Variable("QUILLMOOR_SMTP_URL");
  if (url.empty()) return;
  if (const std::string problem = SmtpUrlProblem(url); !problem.empty()) {
    // A URL with a user part may carry a password: it is not repeated.
    const std::string shown =
        url.find('@') == std::string::npos ? " " + QuotedForDisplay(url) : std::string();
    NoteProblem(config.smtpProblem, "QUILLMOOR_SMTP_URL" + shown + " is not usable: " + problem);
    return;
  }
  config.smtpUrl = url;
}

void ReadMailFrom(DeliveryConfig& config) {
  const std::string from = Variable("QUILLMOOR_MAIL_FROM");
  if (from.empty()) return;
  const std::optional<Mailbox> mailbox = ParseMailbox(from);
  if (!mailbox) {
    NoteProblem(config.mailFromProblem,
                "QUILLMOOR_MAIL_FROM " + QuotedForDisplay(from) +
                    " is not an e-mail address such as reports@example.com or "
                    "Quillmoor Reports <reports@example.com>");
    return;
  }
  config.mailFrom = mailbox->address;
  config.mailFromName = mailbox->name;
}

// Answers wait this long at most; a whole number of seconds, 1 to 3600.
void ReadTimeout(DeliveryConfig& config) {
  const std::string value = Variable("QUILLMOOR_SMTP_TIMEOUT");
  if (value.empty()) return;
  const std::optional<long> seconds = WholeNumber(value, 1, 3600);
  if (!seconds) {
    NoteProblem(config.smtpProblem, "QUILLMOOR_SMTP_TIMEOUT " + QuotedForDisplay(value) +
                                        " is not a number of seconds from 1 to 3600");
    return;
  }
  config.smtpTimeoutSeconds = static_cast<int>(*seconds);
}

void ReadRequireTls(DeliveryConfig& config) {
  const std::string value = Variable("QUILLMOOR_SMTP_REQUIRE_TLS");
  if (value.empty()) return;
  if (value == "1" || value == "yes" || value == "true" || value == "on") {
    config.smtpRequireTls = true;
  } else if (value == "0" || value == "no" || value == "false" || value == "off") {
    config.smtpRequireTls = false;
  } else {
    NoteProblem(config.smtpProblem,
                "QUILLMOOR_SMTP_REQUIRE_TLS " + QuotedForDisplay(value) + " is neither yes nor no");
  }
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

// The host's value for a setting when it gives one, else its variable's.
template <typename Value, typename Read>
void TakeOrRead(Value& setting, const std::optional<Value>& given, Read&& read) {
  if (given) {
    setting = *given;
  } else {
    read();
  }
}

}  // namespace

DeliveryConfig DeliveryConfig::FromEnvironment(const DeliveryOverrides& overrides) {
  DeliveryConfig config;
  // An overridden variable is not read: its value, however bad, is not used.
  TakeOrRead(config.startTarget, overrides.startTarget, [&] { ReadStartTarget(config); });
  TakeOrRead(config.outputDir, overrides.outputDir,
             [&] { SetUnlessEmpty(config.outputDir, "QUILLMOOR_OUTPUT_DIR"); });
  SetUnlessEmpty(config.printCommand, "QUILLMOOR_PRINT_COMMAND");
  TakeOrRead(config.printer, overrides.printer,
             [&] { SetUnlessEmpty(config.printer, "QUILLMOOR_PRINTER"); });
  TakeOrRead(config.copies, overrides.copies, [&] { ReadCopies(config); });
  TakeOrRead(config.printTitle, overrides.printTitle,
             [&] { SetUnlessEmpty(config.printTitle, "QUILLMOOR_PRINT_TITLE"); });
  ReadSmtpUrl(config);
  SetUnlessEmpty(config.smtpUser, "QUILLMOOR_SMTP_USER");
  SetUnlessEmpty(config.smtpPasswordFile, "QUILLMOOR_SMTP_PASSWORD_FILE");
  SetUnlessEmpty(config.smtpCaFile, "QUILLMOOR_SMTP_CA_FILE");
  ReadRequireTls(config);
  ReadTimeout(config);
  WarnAboutPasswordVariable();
  ReadMailFrom(config);
  return config;
}

}  // namespace qm::reportengine
