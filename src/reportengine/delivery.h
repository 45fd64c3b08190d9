// Delivering a finished document to its output target, configured from the
// environment.
#pragma once

#include <cstdint>
#include <string>

namespace qm::reportengine {

// The most copies a print job may ask for (CUPS's own default limit).
inline constexpr int kMostCopies = 9999;

struct DeliveryConfig {
  int32_t startTarget = 0;          // QUILLMOOR_OUTPUT_TARGET
  std::string outputDir = ".";      // QUILLMOOR_OUTPUT_DIR
  std::string printCommand = "lp";  // QUILLMOOR_PRINT_COMMAND
  std::string printer;              // QUILLMOOR_PRINTER: the queue ("": the default)
  int copies = 0;                   // QUILLMOOR_COPIES (0: the printer's default)
  std::string printTitle;           // QUILLMOOR_PRINT_TITLE ("": the document's title)
  std::string smtpUrl;              // QUILLMOOR_SMTP_URL (smtp:// or smtps://host:port)
  std::string smtpUser;             // QUILLMOOR_SMTP_USER
  std::string smtpPasswordFile;     // QUILLMOOR_SMTP_PASSWORD_FILE
  std::string mailFrom = "quillmoor@localhost";  // QUILLMOOR_MAIL_FROM

  static DeliveryConfig FromEnvironment();
};

struct Document {
  std::string pdfPath;    // the finished PDF
  std::string title;      // a file-name-friendly title, e.g. "Expenses-0001"
  std::string plainText;  // a plain-text rendering (target 7's body)
};

// Hands the PDF to the print command; fails with a RunTimeError carrying the
// command's message when it does not accept it. `lp` gets the job's title,
// printer and copies as its options (-t, -d, -n); any other command gets
// the file alone, and those in its environment. Returns what became of the
// job, for the user: with lp, the request and its queue, or a warning that
// the queue is stopped (lpstat -p) and the job waits in it.
std::string PrintDocument(const DeliveryConfig& config, const Document& document);

// Targets 6, 7, 8: an RFC 5322 message with the PDF attached. 6 and 7 send
// over SMTP when a server is configured (7 with the plain text as the body);
// 8, and 6/7 without a server, write an .eml into "<outputDir>/outbox". A
// recipient that is not a plain address goes to the outbox with a warning on
// standard error. Returns where it went (the server's URL or the file).
std::string EmailDocument(const DeliveryConfig& config, int32_t target, const Document& document,
                          const std::string& recipient, const std::string& subject);

}  // namespace qm::reportengine
