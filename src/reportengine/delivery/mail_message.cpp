/*
 * Builds a whole MIME message as one string and holds the address and name helpers that go with
 * it. ComposeMessage checks the addresses, then joins the header block, a quoted-printable text
 * part and a base64 PDF part around one random boundary. Subject and display name are encoded on
 * the way in, but addresses and the attachment name are inserted as they stand, so they must be in
 * their plain form by then. Nothing here keeps state between calls.
 */
#include "reportengine/delivery/mail_message.h"

#include <idn2.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/file_name.h"
#include "reportengine/delivery/delivery_error.h"
#include "reportengine/delivery/mail_encoding.h"

namespace qm::reportengine {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string RandomHex() {
  std::random_device device;
  // Two draws of eight hex digits each and the terminating zero fill the 17 bytes exactly.
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%08x%08x", device(), device());
  return buffer;
}

std::string DomainOf(std::string_view address) {
  // Without an "@", rfind gives npos and npos + 1 wraps to 0, so the whole text would come back;
  // CheckAddresses has ruled that out before ComposeMessage gets here.
  return std::string(address.substr(address.rfind('@') + 1));
}

std::string MessageId(const MailMessage& message) {
  return "<" + std::to_string(message.date) + "." + RandomHex() + "@" + DomainOf(message.from) +
         ">";
}

// Has to run before Headers, which writes both addresses unescaped: a line break in one would
// start a new header.
void CheckAddresses(const MailMessage& message) {
  if (!IsPlainAddress(message.from)) {
    ThrowDeliveryError("the sender address " + QuotedForDisplay(message.from) +
                       " is not a plain e-mail address");
  }
  if (!message.to.empty() && !IsPlainAddress(message.to)) {
    ThrowDeliveryError("the recipient address " + QuotedForDisplay(message.to) +
                       " is not a plain e-mail address");
  }
}

// Ends after the last header line without the empty line that closes the block; ComposeMessage
// adds that.
std::string Headers(const MailMessage& message, const std::string& boundary) {
  std::string out;
  out +=
      "From: " +
      (message.fromName.empty() ? message.from
                                : EncodeDisplayName(message.fromName) + " <" + message.from + ">") +
      "\r\n";
  if (!message.to.empty()) out += "To: " + message.to + "\r\n";
  out += "Subject: " + EncodeHeaderText(message.subject) + "\r\n";
  out += "Date: " + FormatLocalMailDate(message.date) + "\r\n";
  out += "Message-ID: " + MessageId(message) + "\r\n";
  out += "MIME-Version: 1.0\r\n";
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
  return out;
}

std::string TextPart(const MailMessage& message) {
  return "Content-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n"
         "\r\n" +
         EncodeQuotedPrintable(message.body);
}

// The name stands unescaped between quotes in two headers, so it must hold no quote or line break,
// which is why it has to come from AttachmentFileName.
std::string AttachmentPart(const MailMessage& message) {
  return "Content-Type: application/pdf; name=\"" + message.attachmentName +
         "\"\r\n"
         "Content-Disposition: attachment; filename=\"" +
         message.attachmentName +
         "\"\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n" +
         EncodeBase64Lines(message.attachment);
}

}  // namespace

// Bytes from 0x80 up pass, so an address with an international domain is accepted here and can go
// on to WithAsciiDomain.
bool IsPlainAddress(std::string_view address) {
  const size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  if (address.find('@', at + 1) != std::string_view::npos) return false;
  for (const char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (IsControl(u) || c == ' ' || c == '<' || c == '>' || c == ',' || c == ';') return false;
  }
  return true;
}

std::optional<Mailbox> ParseMailbox(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (text.back() != '>') {
    if (!IsPlainAddress(text)) return std::nullopt;
    return Mailbox{"", std::string(text)};
  }
  const size_t open = text.rfind('<');
  if (open == std::string_view::npos) return std::nullopt;
  Mailbox mailbox;
  mailbox.address = std::string(text.substr(open + 1, text.size() - open - 2));
  if (!IsPlainAddress(mailbox.address)) return std::nullopt;
  std::string_view name = text.substr(0, open);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  // The size test keeps a lone quote from counting as both the opening and the closing one; the
  // loop below then refuses it.
  const bool quoted = name.size() >= 2 && name.front() == '"' && name.back() == '"';
  if (quoted) name = name.substr(1, name.size() - 2);
  for (size_t i = 0; i < name.size(); ++i) {
    const auto u = static_cast<unsigned char>(name[i]);
    if (IsControl(u)) return std::nullopt;
    // Inside quotes a backslash is dropped and the character after it taken literally, so \"
    // yields a quote instead of ending in the refusal below.
    if (quoted && name[i] == '\\' && i + 1 < name.size()) {
      mailbox.name += name[++i];
    } else if (name[i] == '"' || (!quoted && (name[i] == '<' || name[i] == '>'))) {
      return std::nullopt;
    } else {
      mailbox.name += name[i];
    }
  }
  return mailbox;
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 is negative and would never reach 0x80 without the
    // cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::optional<std::string> WithAsciiDomain(std::string_view address) {
  const size_t at = address.rfind('@');
  const std::string domain(address.substr(at + 1));
  if (IsAscii(domain)) return std::string(address);
  char* ascii = nullptr;
  // The library allocates the result, so it is copied into a string and then released with
  // idn2_free. An ASCII domain has already returned unchanged and is not validated here.
  if (idn2_to_ascii_8z(domain.c_str(), &ascii, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT) != IDN2_OK) {
    return std::nullopt;
  }
  std::string result = std::string(address.substr(0, at + 1)) + ascii;
  idn2_free(ascii);
  return result;
}

std::string QuotedForDisplay(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (IsControl(u)) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string AttachmentFileName(std::string_view title) {
  // Leading and trailing blanks and dots make names that file managers hide
  // or trim.
  const size_t first = title.find_first_not_of(" .");
  const std::string name =
      first == std::string_view::npos
          ? "report"
          : FileNamePart(title.substr(first, title.find_last_not_of(" .") - first + 1), ".-_ ");
  // The length test also keeps size() - 4 from wrapping on short names. "Q1.pdf" stays as it is
  // and "Q1" becomes "Q1.pdf".
  const bool hasPdfEnding = name.size() > 4 && (name.compare(name.size() - 4, 4, ".pdf") == 0 ||
                                                name.compare(name.size() - 4, 4, ".PDF") == 0);
  return hasPdfEnding ? name : name + ".pdf";
}

std::string ComposeMessage(const MailMessage& message) {
  CheckAddresses(message);
  // Neither base64 nor quoted-printable output can hold "=_", so the
  // boundary never occurs inside a part.
  const std::string boundary = "=_quillmoor_" + RandomHex();
  std::string out = Headers(message, boundary);
  // The leading CR LF is the empty line that ends the headers; the sentence is a preamble, which
  // MIME readers skip.
  out += "\r\nThis is a message in MIME format.\r\n";
  // The CR LF before each "--" belongs to the delimiter, not to the part in front of it.
  out += "\r\n--" + boundary + "\r\n" + TextPart(message);
  out += "\r\n--" + boundary + "\r\n" + AttachmentPart(message);
  out += "\r\n--" + boundary + "--\r\n";
  return out;
}

}  // namespace qm::reportengine
