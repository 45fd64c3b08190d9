/*
 * Builds a complete MIME mail message as one string: headers, a quoted-printable text part and a
 * base64 PDF attachment. ComposeMessage checks both addresses before anything is assembled, since
 * the headers take them in unescaped, and then joins the parts around a random boundary. The
 * address check, the display quoting and the attachment naming can also be called on their own.
 * The attachment's name is pasted between quotes as it stands, so callers pass it through
 * AttachmentFileName first.
 */
#include "reportengine/mail_message.h"

#include <cstdio>
#include <random>

#include "reportengine/delivery_error.h"
#include "reportengine/mail_encoding.h"

namespace qm::reportengine {
namespace {

// The unsigned parameter matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative
// and count as a control character.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string RandomHex() {
  std::random_device device;
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%08x%08x", device(), device());
  return buffer;
}

std::string DomainOf(std::string_view address) {
  // Without an '@', rfind gives npos, and npos + 1 wraps to 0, so the whole string would come
  // back.
  return std::string(address.substr(address.rfind('@') + 1));
}

std::string MessageId(const MailMessage& message) {
  return "<" + std::to_string(message.date) + "." + RandomHex() + "@" + DomainOf(message.from) +
         ">";
}

void CheckAddresses(const MailMessage& message) {
  if (!IsPlainAddress(message.from)) {
    ThrowDeliveryError("the sender address " + QuotedForDisplay(message.from) +
                       " is not a plain e-mail address");
  }
  // An empty recipient is allowed: Headers then leaves out the To line.
  if (!message.to.empty() && !IsPlainAddress(message.to)) {
    ThrowDeliveryError("the recipient address " + QuotedForDisplay(message.to) +
                       " is not a plain e-mail address");
  }
}

std::string Headers(const MailMessage& message, const std::string& boundary) {
  std::string out;
  out += "From: " + message.from + "\r\n";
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

bool IsPlainAddress(std::string_view address) {
  const size_t at = address.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  if (address.find('@', at + 1) != std::string_view::npos) return false;
  for (const char c : address) {
    const auto u = static_cast<unsigned char>(c);
    // A CR or LF would end the header line early, and a comma or semicolon could turn one
    // recipient into several. Bytes above 0x7f pass.
    if (IsControl(u) || c == ' ' || c == '<' || c == '>' || c == ',' || c == ';') return false;
  }
  return true;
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
      // Escaping the backslash keeps a literal \n in the value, shown as \\n, distinct from a line
      // feed.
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
  std::string name;
  for (const char c : title) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_' || c == ' ';
    // This works byte by byte, so a two-byte UTF-8 letter becomes two underscores. The title "
    // Q1/Q2. " becomes " Q1_Q2. ", is trimmed to "Q1_Q2" and ends as "Q1_Q2.pdf".
    name += kept ? c : '_';
  }
  // Leading and trailing blanks and dots make names that file managers hide
  // or trim.
  const size_t first = name.find_first_not_of(" .");
  name =
      first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(" .") - first + 1);
  if (name.empty()) name = "report";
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
  // The first line break makes the empty line that ends the header block; the sentence after it is
  // the preamble, which MIME readers skip.
  out += "\r\nThis is a message in MIME format.\r\n";
  out += "\r\n--" + boundary + "\r\n" + TextPart(message);
  out += "\r\n--" + boundary + "\r\n" + AttachmentPart(message);
  out += "\r\n--" + boundary + "--\r\n";
  return out;
}

}  // namespace qm::reportengine
