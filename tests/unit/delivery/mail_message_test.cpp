// Addresses, attachment names and the composed message.
#include "reportengine/delivery/mail_message.h"

#include <gtest/gtest.h>

#include "core/error.h"
#include "core/text.h"
#include "support/smtp_server.h"

namespace qm::reportengine {
namespace {

// Checks how a message is put together from its parts: which addresses are accepted, how a refused
// one is shown, how a title becomes a file name, and what the composed text holds. The composing
// tests start from one sample message and change only the field under test. A bad address has to
// end in an error that shows its control characters as escapes.
TEST(DeliveryPlainAddress, TakesOnlyAnAddressThatCannotAddARecipientOrAHeader) {
  const std::pair<std::string, bool> cases[] = {
      {"owner@example.com", true},
      {"first.last+tag@sub.example.co.uk", true},
      {"o'brien@example.ie", true},
      {"j\xC3\xBCrgen@example.de", true},
      {"", false},
      {"no-at-sign", false},
      {"@example.com", false},
      {"owner@", false},
      {"a@b@example.com", false},
      {"owner@example.com\r\nBcc: spy@example.com", false},
      {"owner@example.com\n", false},
      {"own er@example.com", false},
      {"owner@example.com\t", false},
      {"Owner <owner@example.com>", false},
      {"<owner@example.com>", false},
      {"a@example.com,b@example.com", false},
      {"a@example.com;b@example.com", false},
      {std::string("owner@exa\0mple.com", 18), false},
      {"owner@example.com\x7f", false},
  };
  for (const auto& [address, plain] : cases) {
    // The address is escaped in the failure text because some cases hold line breaks or a NUL.
    EXPECT_EQ(IsPlainAddress(address), plain) << QuotedForDisplay(address);
  }
}

TEST(DeliveryQuotedForDisplay, ShowsControlCharactersAsEscapes) {
  EXPECT_EQ(QuotedForDisplay(""), R"("")");
  EXPECT_EQ(QuotedForDisplay("a@b.com\r\nBcc: x@y"), R"("a@b.com\r\nBcc: x@y")");
  // Tab has a short escape; the other control characters here become \x and two upper-case hex
  // digits. The length of 5 keeps the final NUL.
  EXPECT_EQ(QuotedForDisplay(std::string("\t\x01\x1b\x7f\0", 5)), R"("\t\x01\x1B\x7F\x00")");
  EXPECT_EQ(QuotedForDisplay(R"(say "hi" \o/)"), R"("say \"hi\" \\o/")");
  EXPECT_EQ(QuotedForDisplay("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

TEST(DeliveryAttachmentFileName, KeepsASafeNameEndingInPdf) {
  const std::pair<std::string, std::string> cases[] = {
      {"Expenses-0001", "Expenses-0001.pdf"},
      {"Expenses 12_Harbour.Row", "Expenses 12_Harbour.Row.pdf"},
      {"report.pdf", "report.pdf"},
      {"REPORT.PDF", "REPORT.PDF"},
      {"", "report.pdf"},
      {".pdf", "pdf.pdf"},
      {"../../etc/passwd", "_.._etc_passwd.pdf"},
      {"a\"b\\c\r\n;d", "a_b_c___d.pdf"},
      {"Caf\xC3\xA9", "Caf__.pdf"},
      {" . hidden . ", "hidden.pdf"},
  };
  // Unsuitable bytes become one underscore each, so a two-byte letter gives two, and dots and
  // blanks are trimmed from the ends. Thus ../../etc/passwd loses its leading dots and becomes
  // _.._etc_passwd.pdf. An existing .pdf ending is kept in either case.
  for (const auto& [title, name] : cases) EXPECT_EQ(AttachmentFileName(title), name) << title;
}

MailMessage AMessage() {
  MailMessage message;
  message.from = "reports@quillmoor.test";
  message.to = "owner@example.com";
  message.subject = "Property Expense Details";
  message.body = "The expense report is attached.\n";
  message.attachmentName = "Expenses-0001.pdf";
  message.attachment = test::FakePdfBytes();
  message.date = 1798040784;
  return message;
}

TEST(DeliveryComposeMessage, GivesEachMessageItsOwnIdAndBoundary) {
  const std::string first = ComposeMessage(AMessage());
  const std::string second = ComposeMessage(AMessage());
  // Matches the name only right after a CR LF, so not in the middle of a line. The search for the
  // end starts at + 2 to step over that same CR LF. A folded header yields its first line only.
  auto header = [](const std::string& raw, const std::string& name) {
    const size_t at = raw.find("\r\n" + name + ": ");
    return at == std::string::npos ? "" : raw.substr(at, raw.find("\r\n", at + 2) - at);
  };
  EXPECT_NE(header(first, "Message-ID"), "");
  // Both messages have equal fields, date included, so the difference has to come from composing.
  EXPECT_NE(header(first, "Message-ID"), header(second, "Message-ID"));
  EXPECT_NE(header(first, "Content-Type"), header(second, "Content-Type"));
  const auto parsed = test::ParseMail(first);
  EXPECT_EQ(parsed.at("defects"), "");
  EXPECT_EQ(parsed.at("date"), "1798040784");
}

TEST(DeliveryComposeMessage, RefusesAddressesThatAreNotPlain) {
  MailMessage message = AMessage();
  message.from = "reports@quillmoor.test\r\nBcc: spy@example.com";
  try {
    ComposeMessage(message);
    ADD_FAILURE() << "composed";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(ToUtf8(error.Description()),
              R"(the sender address "reports@quillmoor.test\r\nBcc: spy@example.com" is not a )"
              "plain e-mail address");
  }
  // Starts again from the sample so that the sender is plain and the recipient alone causes the
  // error.
  message = AMessage();
  message.to = "a@example.com, b@example.com";
  EXPECT_THROW(ComposeMessage(message), RunTimeError);
  // An empty recipient is no plain address, yet composing accepts it and leaves the To header out.
  message.to = "";
  EXPECT_EQ(ComposeMessage(message).find("\r\nTo:"), std::string::npos);
}

}  // namespace
}  // namespace qm::reportengine
