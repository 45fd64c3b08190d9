// Delivering a finished document to its output target, configured by the
// host from its own options over the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "report/engine.h"

namespace qm::reportengine {

// The most copies a print job may ask for (CUPS's own default limit).
inline constexpr int kMostCopies = 9999;

// What the host decides of the delivery itself (its command line); each
// setting given wins over its variable, which is then not read at all.
struct DeliveryOverrides {
  std::optional<int32_t> startTarget;
  std::optional<std::string> outputDir;
  std::optional<std::string> printer;
  std::optional<int> copies;  // 1 to kMostCopies
  std::optional<std::string> printTitle;
};

struct DeliveryConfig {
  // QUILLMOOR_OUTPUT_TARGET: the host's number, as the engine starts with it
  int32_t startTarget = report::TargetNumber(report::OutputTarget::kPreview);
  std::string outputDir = ".";      // QUILLMOOR_OUTPUT_DIR
  std::string printCommand = "lp";  // QUILLMOOR_PRINT_COMMAND
  std::string printer;              // QUILLMOOR_PRINTER: the queue ("": the default)
  int copies = 0;                   // QUILLMOOR_COPIES (0: the printer's default)
  std::string printTitle;           // QUILLMOOR_PRINT_TITLE ("": the document's title)
  std::string smtpUrl;              // QUILLMOOR_SMTP_URL (smtp:// or smtps://host:port)
  std::string smtpUser;             // QUILLMOOR_SMTP_USER
  std::string smtpPasswordFile;     // QUILLMOOR_SMTP_PASSWORD_FILE
  std::string smtpCaFile;           // QUILLMOOR_SMTP_CA_FILE: trusted besides the system's
  bool smtpRequireTls = false;      // QUILLMOOR_SMTP_REQUIRE_TLS
  int smtpTimeoutSeconds = 30;      // QUILLMOOR_SMTP_TIMEOUT: for each answer of the server
  std::string mailFrom = "quillmoor@localhost";  // QUILLMOOR_MAIL_FROM's address
  std::string mailFromName;                      // and its display name, if any
  // Why a mail setting cannot be used, naming it; empty when all can. Only
  // e-mail delivery reads them, so only e-mail delivery refuses to run
  // (smtpProblem only when it would send).
  std::string mailFromProblem;
  std::string smtpProblem;

  // The documented variables, with the host's overrides in their place.
  static DeliveryConfig FromEnvironment(const DeliveryOverrides& overrides = {});
};

struct Document {
  std::string pdfPath;  // the finished PDF
  // The finished PDF open for reading while it is delivered (-1 when only
  // the path is known): its bytes are this run's own, whatever another
  // process does with the name.
  int pdfFile = -1;
  std::string title;      // a file-name-friendly title, e.g. "Sales-0001"
  std::string plainText;  // a plain-text rendering (the body of an e-mail of its text)
  std::string titleLine;  // what the report is about, as its header shows it ("" when none)
  std::string mailNote;   // the body of an e-mail with the PDF attached ("" for the default)
};

struct PrintedJob {
  // What became of the job, for the user: with lp, the request and its
  // queue, or a warning that the queue is stopped (lpstat -p) and the job
  // waits in it.
  std::string said;
  // What the command said besides, although it accepted the job ("" for
  // nothing): the user should see it.
  std::string warning;
};

// Hands the PDF to the print command; fails with a RunTimeError carrying the
// command's message when it does not accept it. `lp` gets the job's title,
// printer and copies as its options (-t, -d, -n); any other command gets
// the file alone, and those in its environment.
PrintedJob PrintDocument(const DeliveryConfig& config, const Document& document);

}  // namespace qm::reportengine
