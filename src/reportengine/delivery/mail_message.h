// An Internet message (RFC 5322, MIME) carrying a document: a short text
// part and the PDF as an attachment.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace qm::reportengine {

// An address that can stand on its own in a header and in the SMTP envelope:
// one "@" with text on both sides, and no blank, control character, "<",
// ">", ",", ";" or line break, any of which could add a recipient or a
// header.
bool IsPlainAddress(std::string_view address);

// A sender as a setting gives it: a plain address, or RFC 5322's name-addr
// form "Quillmoor Reports <reports@example.com>" (the name may be quoted).
struct Mailbox {
  std::string name;  // UTF-8, empty when none was given
  std::string address;
};
std::optional<Mailbox> ParseMailbox(std::string_view text);

// The plain address with a domain that is not ASCII in its ASCII form
// (IDNA 2008, e.g. "xn--bcher-kva.example"); nullopt when the domain is not
// a valid international name. A local part that is not ASCII stays as it is:
// only a server that offers SMTPUTF8 takes it.
std::optional<std::string> WithAsciiDomain(std::string_view address);
bool IsAscii(std::string_view text);

// The value in double quotes, with control characters, quotes and
// backslashes escaped, for messages that name a value from outside.
std::string QuotedForDisplay(std::string_view value);

// A file name for the attachment: letters, digits, ".", "-", "_" and blanks
// of the title, anything else as "_", ending in ".pdf".
std::string AttachmentFileName(std::string_view title);

struct MailMessage {
  std::string from;            // a plain address
  std::string fromName;        // its display name (UTF-8), or empty
  std::string to;              // a plain address, or empty for no To header
  std::string subject;         // UTF-8, any characters
  std::string body;            // UTF-8 plain text
  std::string attachmentName;  // from AttachmentFileName
  std::string attachment;      // the PDF's bytes
  std::time_t date = 0;
};

// The whole message with CR LF line ends, ready for SMTP or an .eml file.
// Fails with a RunTimeError when from, or a non-empty to, is not a plain
// address.
std::string ComposeMessage(const MailMessage& message);

}  // namespace qm::reportengine
