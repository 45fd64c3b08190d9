// E-mail delivery end to end: messages sent to a real SMTP server on
// 127.0.0.1, or written to the outbox, and read back with a real mail parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "core/error.h"
#include "core/text.h"
#include "reportengine/delivery/delivery.h"
#include "reportengine/delivery/mail_delivery.h"
#include "reportengine/delivery/outbox.h"
#include "support/smtp_server.h"

namespace qm::reportengine {
namespace {

using test::ParseMail;
using test::ReadFile;
using test::SmtpRecorder;
using test::TempFolder;
using enum report::OutputTarget;

constexpr char kSubject[] = "Property Expense Details";
constexpr char kOwner[] = "owner@example.com";

// Every line ends in CR LF and none is longer than 998 characters; the
// base64 of the attachment keeps to 76.
void ExpectWellFormedLines(const std::string& raw) {
  size_t start = 0;
  while (start < raw.size()) {
    const size_t end = raw.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the message does not end in a line break";
    ASSERT_GT(end, start) << "a bare LF at " << end;
    ASSERT_EQ(raw[end - 1], '\r') << "a bare LF at " << end;
    EXPECT_LE(end - 1 - start, 998u);
    start = end + 1;
  }
  const size_t base64 = raw.find("Content-Transfer-Encoding: base64\r\n\r\n");
  ASSERT_NE(base64, std::string::npos);
  for (size_t at = raw.find("\r\n\r\n", base64) + 4; raw.compare(at, 2, "\r\n") != 0;) {
    const size_t end = raw.find("\r\n", at);
    EXPECT_LE(end - at, 76u);
    at = end + 2;
  }
}

std::string Description(const RunTimeError& error) { return ToUtf8(error.Description()); }

class DeliveryEmail : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(folder.Path("Expenses-0001.pdf"), test::FakePdfBytes());
    document.pdfPath = folder.Path("Expenses-0001.pdf");
    document.title = "Expenses-0001";
    document.titleLine = "Expense Details 12 Harbour Row";
    document.plainText = "Expense Details 12 Harbour Row\n";
    document.mailNote = "The expense report is attached.";
    config.outputDir = folder.Path("out");
    config.mailFrom = "reports@quillmoor.test";
    // Long enough for a loaded machine; the tests of stalls shorten it.
    config.smtpTimeoutSeconds = 20;
  }

  std::vector<std::string> Outbox() const {
    std::vector<std::string> messages;
    for (const std::string& name : test::FolderEntries(config.outputDir + "/outbox")) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".eml") == 0)
        messages.push_back(name);
    }
    return messages;
  }

  // The run's delivery: one connection for every message until Restart().
  MailDelivery& Delivery() {
    if (!delivery) delivery = std::make_unique<MailDelivery>(config, summary);
    return *delivery;
  }
  void Restart() {
    delivery.reset();
    summary = MailSummary();
  }

  // Delivers; nothing is said on standard error (the engine says it once).
  MailOutcome Deliver(report::OutputTarget target, const std::string& recipient,
                      const std::string& subject = kSubject) {
    ::testing::internal::CaptureStderr();
    MailOutcome outcome;
    try {
      outcome = Delivery().Deliver(target, document, recipient, subject);
    } catch (...) {
      const std::string ignored = ::testing::internal::GetCapturedStderr();
      throw;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    return outcome;
  }

  TempFolder folder;
  Document document;
  DeliveryConfig config;
  MailSummary summary;
  std::unique_ptr<MailDelivery> delivery;
};

// The reason an outbox file gives for not having been sent ("" when none).
std::string NotSentNote(const std::string& raw) {
  const std::string name = std::string(kNotSentHeader) + ": ";
  if (raw.compare(0, name.size(), name) != 0) return "";
  return raw.substr(name.size(), raw.find("\r\n") - name.size());
}

TEST_F(DeliveryEmail, TargetSixSendsTheReportAttachedToTheOwner) {
  SmtpRecorder server;
  config.smtpUrl = server.Url();

  const MailOutcome outcome = Deliver(kEmail, kOwner);
  EXPECT_TRUE(outcome.delivered);
  EXPECT_EQ(outcome.where, server.Url());

  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_NE(received[0].envelope.find(R"("mail_from": "reports@quillmoor.test")"),
            std::string::npos);
  EXPECT_NE(received[0].envelope.find(R"("rcpt_tos": ["owner@example.com"])"), std::string::npos);
  auto mail = ParseMail(received[0].raw);
  EXPECT_EQ(mail["defects"], "");
  EXPECT_EQ(mail["from"], "reports@quillmoor.test");
  EXPECT_EQ(mail["to"], kOwner);
  EXPECT_EQ(mail["subject"], kSubject);
  EXPECT_EQ(mail["mime-version"], "1.0");
  EXPECT_NE(mail["message-id"].find("@quillmoor.test>"), std::string::npos) << mail["message-id"];
  EXPECT_NEAR(std::stod(mail["date"]), static_cast<double>(std::time(nullptr)), 3600);
  EXPECT_EQ(mail["structure"], "multipart/mixed\ntext/plain\napplication/pdf");
  // Two properties of one owner are told apart by the body and the name.
  EXPECT_EQ(mail["body"], "Expense Details 12 Harbour Row\n\nThe expense report is attached.\n");
  EXPECT_EQ(mail["attachment-name"], "Expense Details 12 Harbour Row.pdf");
  EXPECT_EQ(mail["attachment"], test::FakePdfBytes());
  ExpectWellFormedLines(received[0].raw);
  EXPECT_TRUE(Outbox().empty());
  EXPECT_EQ(summary.Report(), "quillmoor: e-mail: 1 sent\n");
  EXPECT_TRUE(summary.AllDelivered());
}

// The note comes from the definition; without one the engine's own plain
// sentence stands in, and the title line leads when there is one.
TEST_F(DeliveryEmail, TheBodyIsTheDefinitionsNoteUnderTheTitleLine) {
  struct Case {
    std::string note, titleLine, body;
  };
  const Case cases[] = {
      {"Your statement is attached.", "Expense Details 1 High Street",
       "Expense Details 1 High Street\n\nYour statement is attached.\n"},
      {"", "Expense Details 1 High Street",
       "Expense Details 1 High Street\n\nThe report is attached.\n"},
      {"", "", "The report is attached.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    document.mailNote = c.note;
    document.titleLine = c.titleLine;
    auto mail = ParseMail(ReadFile(Deliver(kOutbox, kOwner).where));
    EXPECT_EQ(mail["defects"], "");
    EXPECT_EQ(mail["body"], c.body);
  }
}

TEST_F(DeliveryEmail, TargetSevenSendsThePlainTextAsTheBody) {
  SmtpRecorder server;
  config.smtpUrl = server.Url();
  document.plainText =
      "Expense Details 12 Harbour Row\n"
      ".a line that starts with a dot\n"
      "From the start of a line\n"
      "Caf\xC3\xA9 cr\xC3\xA8me, \xE2\x82\xAC 12.50 = total   \n" +
      std::string(300, 'x') + "\n";

  Deliver(kEmailText, kOwner);

  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  auto mail = ParseMail(received[0].raw);
  EXPECT_EQ(mail["defects"], "");
  EXPECT_EQ(mail["body"], document.plainText);
  EXPECT_EQ(mail["attachment"], test::FakePdfBytes());
  ExpectWellFormedLines(received[0].raw);
}

// Target 8 never sends; 6 and 7 fall back to the outbox without a server.
TEST_F(DeliveryEmail, OutboxTargetsWriteTheSameMessageToAFile) {
  struct Case {
    report::OutputTarget target;
    bool serverConfigured;
    std::string reason;
  };
  const Case cases[] = {
      {kOutbox, true, ""},
      {kOutbox, false, ""},
      {kEmail, false, "no SMTP server configured"},
      {kEmailText, false, "no SMTP server configured"},
  };
  SmtpRecorder server;
  for (const Case& c : cases) {
    SCOPED_TRACE("target " + std::to_string(report::TargetNumber(c.target)));
    config.smtpUrl = c.serverConfigured ? server.Url() : "";
    const MailOutcome outcome = Deliver(c.target, kOwner);
    EXPECT_TRUE(outcome.delivered);
    EXPECT_EQ(outcome.reason, c.reason);
    const std::string& path = outcome.where;

    EXPECT_EQ(std::filesystem::path(path).parent_path(),
              std::filesystem::path(config.outputDir) / "outbox");
    const std::string raw = ReadFile(path);
    EXPECT_EQ(NotSentNote(raw), "");
    auto mail = ParseMail(raw);
    EXPECT_EQ(mail["defects"], "");
    EXPECT_EQ(mail["to"], kOwner);
    EXPECT_EQ(mail["subject"], kSubject);
    EXPECT_EQ(mail["structure"], "multipart/mixed\ntext/plain\napplication/pdf");
    EXPECT_EQ(mail["body"], c.target == kEmailText
                                ? document.plainText
                                : "Expense Details 12 Harbour Row\n\nThe expense "
                                  "report is attached.\n");
    EXPECT_EQ(mail["attachment"], test::FakePdfBytes());
    ExpectWellFormedLines(raw);
  }
  EXPECT_EQ(Outbox().size(), std::size(cases)) << "a file was replaced";
  EXPECT_TRUE(server.Received().empty());
  EXPECT_EQ(summary.Report(),
            "quillmoor: e-mail: 0 sent, 4 written to the outbox " + config.outputDir + "/outbox\n");
  EXPECT_TRUE(summary.AllDelivered());
}

// An address from the data that is not a plain address never reaches a
// header or the server; the next owner's report still goes out.
TEST_F(DeliveryEmail, AnAddressThatIsNotPlainGoesToTheOutboxAndTheRunGoesOn) {
  struct Case {
    std::string address;
    std::string shown;
  };
  const Case cases[] = {
      {"no-at-sign", R"("no-at-sign")"},
      {"a@b.com\r\nBcc: x@y", R"("a@b.com\r\nBcc: x@y")"},
      {"", R"("")"},
      {"Owner <o@x.com>", R"("Owner <o@x.com>")"},
      {"a@b.com,c@d.com", R"("a@b.com,c@d.com")"},
      {"a@b.com;c@d.com", R"("a@b.com;c@d.com")"},
      {"bell\x07@x.com", R"("bell\x07@x.com")"},
      {"../../etc/passwd", R"("../../etc/passwd")"},
  };
  SmtpRecorder server;
  config.smtpUrl = server.Url();
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const MailOutcome kept = Deliver(kEmail, c.address);
    EXPECT_FALSE(kept.delivered);
    EXPECT_EQ(kept.reason, "not a plain e-mail address");
    const std::string& path = kept.where;
    EXPECT_EQ(std::filesystem::path(path).parent_path(),
              std::filesystem::path(config.outputDir) / "outbox");
    const std::string raw = ReadFile(path);
    EXPECT_EQ(NotSentNote(raw), "not a plain e-mail address");
    const std::string headers = raw.substr(0, raw.find("\r\n\r\n") + 2);
    EXPECT_EQ(headers.find("\r\nTo:"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("Bcc"), std::string::npos) << headers;
    EXPECT_EQ(ParseMail(raw)["attachment"], test::FakePdfBytes());
    EXPECT_NE(summary.Report().find("quillmoor:   " + c.shown + ": not a plain e-mail address (" +
                                    path + ")\n"),
              std::string::npos)
        << summary.Report();

    EXPECT_EQ(Deliver(kEmail, kOwner).where, server.Url());
    ++sent;
    ASSERT_EQ(server.Received().size(), sent);
    EXPECT_NE(server.Received().back().envelope.find(R"("rcpt_tos": ["owner@example.com"])"),
              std::string::npos);
  }
  const auto files = Outbox();
  EXPECT_EQ(files.size(), std::size(cases));
  for (const std::string& name : files) {
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                     "0123456789._+@-"),
              std::string::npos)
        << name;
    EXPECT_NE(name.front(), '.') << name;
  }
  // Such a run did not deliver everything it was asked to.
  EXPECT_FALSE(summary.AllDelivered());
  EXPECT_EQ(summary.Report().find("quillmoor: e-mail: 8 sent, 8 not sent and kept in the outbox\n"),
            0u)
      << summary.Report();
}

TEST_F(DeliveryEmail, SubjectsAreEncodedAndCannotAddHeaders) {
  const std::string cases[] = {
      "D\xC3\xA9tails des d\xC3\xA9penses \xE2\x80\x93 \xE7\x89\xA9\xE4\xBB\xB6",
      std::string(40, '\xC3') + "",  // malformed UTF-8 is replaced, not passed on
      "Kostenaufstellung f\xC3\xBCr " + std::string(60, 'a') + " \xC3\xBC" + std::string(120, 'b'),
      "Report\r\nBcc: spy@example.com",
      "=?UTF-8?B?QmNjOg==?= looks encoded",
  };
  for (const std::string& subject : cases) {
    SCOPED_TRACE(subject);
    const std::string raw = ReadFile(Deliver(kOutbox, kOwner, subject).where);
    const std::string headers = raw.substr(0, raw.find("\r\n\r\n") + 2);
    EXPECT_EQ(headers.find("\r\nBcc"), std::string::npos) << headers;
    for (const char c : headers) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << headers;
    auto mail = ParseMail(raw);
    EXPECT_EQ(mail["defects"], "");
    std::string expected = ToUtf8(FromUtf8(subject));
    for (char& c : expected) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    EXPECT_EQ(mail["subject"], expected);
  }
}

// Lines of the server's command log that start with the word.
size_t CountCommands(const std::string& log, const std::string& word) {
  size_t count = 0;
  for (size_t at = 0; (at = log.find(word, at)) != std::string::npos; at += word.size()) {
    if (at == 0 || log[at - 1] == '\n') ++count;
  }
  return count;
}

// A server that refuses, defers, breaks or stalls: what it did not take is
// kept in the outbox with its reply, and every other owner is still served.
TEST_F(DeliveryEmail, WhatTheServerDoesNotTakeIsKeptWithItsReplyAndTheRunGoesOn) {
  const std::vector<std::string> owners = {"a@example.com", "b@example.com", "c@example.com",
                                           "d@example.com"};
  struct Case {
    std::string name;
    test::SmtpOptions options;
    std::vector<std::string> sent;
    std::string keptReason;  // b's, when b is kept
    size_t connections;      // EHLOs heard
  };
  const Case cases[] = {
      {"550 for one address",
       {.refused = {"b@example.com"}},
       {"a@example.com", "c@example.com", "d@example.com"},
       "the server refused the recipient: 550 5.1.1 <b@example.com>: no such mailbox here",
       1},
      {"450 and then accepted", {.deferred = {"b@example.com"}}, owners, "", 1},
      {"421 after two messages", {.busyAfter = 2}, owners, "", 2},
      {"the connection closed", {.dropped = {"b@example.com"}}, owners, "", 2},
      {"the end of a message never answered",
       {.stalled = {"b@example.com"}},
       {"a@example.com", "c@example.com", "d@example.com"},
       "the server did not answer the message's end within 1 second (waited 1.",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(config.outputDir);
    Restart();
    config.smtpTimeoutSeconds = c.options.stalled.empty() ? 20 : 1;
    std::string log;
    {
      SmtpRecorder server(c.options);
      config.smtpUrl = server.Url();
      for (const std::string& owner : owners) {
        const MailOutcome outcome = Deliver(kEmail, owner);
        const bool toBeSent = std::find(c.sent.begin(), c.sent.end(), owner) != c.sent.end();
        EXPECT_EQ(outcome.delivered, toBeSent) << owner << ": " << outcome.reason;
      }
      // The summary the run ends with; the command's exit status follows it.
      const std::string report = summary.Report();
      EXPECT_EQ(report.rfind("quillmoor: e-mail: " + std::to_string(c.sent.size()) + " sent", 0),
                0u)
          << report;
      EXPECT_EQ(summary.AllDelivered(), c.keptReason.empty());
      if (!c.keptReason.empty()) {
        EXPECT_NE(report.find(", 1 not sent and kept in the outbox\nquillmoor:   b@example.com: " +
                              c.keptReason),
                  std::string::npos)
            << report;
      }
      Restart();  // the run ends: the connection closes
      std::vector<std::string> received;
      for (const auto& mail : server.Received()) received.push_back(ParseMail(mail.raw)["to"]);
      std::sort(received.begin(), received.end());
      EXPECT_EQ(received, c.sent) << "each sent exactly once";
      log = server.Commands();
    }
    EXPECT_EQ(CountCommands(log, "EHLO"), c.connections) << log;
    // A connection the server left open ends with QUIT, never dropped.
    EXPECT_GE(CountCommands(log, "QUIT"), 1u) << log;
    const auto kept = Outbox();
    if (c.keptReason.empty()) {
      EXPECT_TRUE(kept.empty());
      continue;
    }
    ASSERT_EQ(kept.size(), 1u);
    const std::string raw = ReadFile(config.outputDir + "/outbox/" + kept[0]);
    EXPECT_EQ(NotSentNote(raw).find(c.keptReason), 0u) << NotSentNote(raw);
    EXPECT_EQ(ParseMail(raw)["to"], "b@example.com");
    EXPECT_EQ(ParseMail(raw)["attachment"], test::FakePdfBytes());
    if (c.options.refused.size() == 1) {
      // The refusal ends the transaction; the connection serves the next.
      EXPECT_NE(log.find("RCPT b@example.com\nRSET\nMAIL"), std::string::npos) << log;
    }
  }
}

// A server that cannot be reached ends the sending; every message is kept,
// the later ones without being tried again and again.
TEST_F(DeliveryEmail, AServerThatCannotBeReachedEndsTheSendingAndKeepsEveryMessage) {
  test::SilentServer silent;
  struct Case {
    std::string url;
    std::string first;  // the start of the first message's reason
  };
  const Case cases[] = {
      {"smtp://127.0.0.1:" + std::to_string(test::UnusedPort()),
       "the SMTP server smtp://127.0.0.1:"},
      {silent.Url(),
       "the SMTP server " + silent.Url() + " did not answer within 1 second (waited 1."},
  };
  config.smtpTimeoutSeconds = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    std::filesystem::remove_all(config.outputDir);
    Restart();
    config.smtpUrl = c.url;
    const MailOutcome first = Deliver(kEmail, "a@example.com");
    EXPECT_FALSE(first.delivered);
    EXPECT_EQ(first.reason.find(c.first), 0u) << first.reason;
    EXPECT_NE(first.reason.find("(tried 3 times)"), std::string::npos) << first.reason;
    const auto start = std::chrono::steady_clock::now();
    const MailOutcome second = Deliver(kEmail, "b@example.com");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(second.reason.find("not tried, sending stopped earlier in this run: " + c.first), 0u)
        << second.reason;
    EXPECT_EQ(Outbox().size(), 2u);
    EXPECT_FALSE(summary.AllDelivered());
    const std::string report = summary.Report();
    EXPECT_EQ(report.find("quillmoor: e-mail: 0 sent, 2 not sent and kept in the outbox\n"
                          "quillmoor:   a@example.com: " +
                          c.first),
              0u)
        << report;
    EXPECT_NE(report.find("\nquillmoor:   b@example.com: not tried"), std::string::npos) << report;
  }
  // A port that waits for TLS from the start gives no greeting: the reason
  // says what is likely wrong.
  EXPECT_NE(NotSentNote(ReadFile(config.outputDir + "/outbox/" + Outbox()[0])).find("use smtps://"),
            std::string::npos);
}

// send-outbox sends what an earlier run kept, each message once, and moves
// it out of the outbox; what still cannot be sent stays with the new reason.
TEST_F(DeliveryEmail, SendOutboxSendsWhatWasKeptExactlyOnce) {
  {
    SmtpRecorder refusing({.refused = {"b@example.com", "c@example.com"}});
    config.smtpUrl = refusing.Url();
    for (const char* owner : {"a@example.com", "b@example.com", "c@example.com"}) {
      Deliver(kEmail, owner);
    }
    Deliver(kEmail, "not an address");
    Restart();
  }
  ASSERT_EQ(Outbox().size(), 3u);
  const std::string kept = ReadFile(config.outputDir + "/outbox/" + Outbox()[0]);

  SmtpRecorder server({.refused = {"c@example.com"}});
  config.smtpUrl = server.Url();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    MailSummary sending;
    SendOutbox(config, sending);
    EXPECT_FALSE(sending.AllDelivered());
    const std::string report = sending.Report();
    EXPECT_EQ(report.find(run == 0 ? "quillmoor: e-mail: 1 sent, 2 not sent"
                                   : "quillmoor: e-mail: 0 sent, 2 not sent"),
              0u)
        << report;
    EXPECT_NE(report.find("c@example.com: the server refused the recipient: 550 5.1.1"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("(none): the message has no To address that can be used"),
              std::string::npos)
        << report;
  }
  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(ParseMail(received[0].raw)["to"], "b@example.com");
  // Sent as it was composed, without the note.
  EXPECT_EQ(received[0].raw.find(kNotSentHeader), std::string::npos);
  EXPECT_EQ(WithoutNotSentNote(kept), received[0].raw);
  EXPECT_EQ(Outbox().size(), 2u);
  EXPECT_EQ(test::FolderEntries(config.outputDir + "/outbox/sent").size(), 1u);
  for (const std::string& name : Outbox()) {
    const std::string raw = ReadFile(config.outputDir + "/outbox/" + name);
    EXPECT_EQ(raw.find(kNotSentHeader, 1), std::string::npos) << "one note, the latest";
  }

  config.smtpUrl.clear();
  EXPECT_THROW(SendOutbox(config, summary), RunTimeError);
}

TEST_F(DeliveryEmail, TheLoginUsesThePasswordFromItsFileAndNeverShowsIt) {
  SmtpRecorder server({.user = "reporter", .password = "Corr3ct-H0rse"});
  config.smtpUrl = server.Url();
  config.smtpUser = "reporter";
  config.smtpPasswordFile = folder.Path("password");

  test::WriteFile(config.smtpPasswordFile, "Corr3ct-H0rse\n");
  EXPECT_EQ(Deliver(kEmail, kOwner).where, server.Url());
  ASSERT_EQ(server.Received().size(), 1u);
  EXPECT_NE(server.Received()[0].envelope.find(R"("login": "reporter")"), std::string::npos);

  struct Case {
    std::string password;  // written to the file, or "" for no file
    bool user;
    std::string reason;
  };
  const Case cases[] = {
      {"Wr0ng-Batt3ry", true, "the SMTP server " + server.Url() + ": Login denied"},
      {"", true,
       "cannot read the SMTP password file '" + folder.Path("no-such-file") +
           "': No such file or directory"},
      {"", false, "QUILLMOOR_SMTP_PASSWORD_FILE is set but QUILLMOOR_SMTP_USER is not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Restart();
    config.smtpUser = c.user ? "reporter" : "";
    config.smtpPasswordFile =
        c.password.empty() ? folder.Path("no-such-file") : folder.Path("password");
    if (!c.password.empty()) test::WriteFile(config.smtpPasswordFile, c.password + "\n");
    const MailOutcome outcome = Deliver(kEmail, kOwner);
    EXPECT_FALSE(outcome.delivered);
    EXPECT_EQ(outcome.reason.find(c.reason), 0u) << outcome.reason;
    const std::string everything = outcome.reason + summary.Report() + ReadFile(outcome.where);
    EXPECT_EQ(everything.find("Wr0ng-Batt3ry"), std::string::npos) << everything;
    EXPECT_EQ(everything.find("Corr3ct-H0rse"), std::string::npos) << everything;
  }
  EXPECT_EQ(server.Received().size(), 1u);
}

// With a user configured, a server that offers no login is not sent the
// message without one.
TEST_F(DeliveryEmail, AServerThatOffersNoLoginIsRefusedWhenOneIsAskedFor) {
  SmtpRecorder server;
  config.smtpUrl = server.Url();
  config.smtpUser = "reporter";
  config.smtpPasswordFile = folder.Path("password");
  test::WriteFile(config.smtpPasswordFile, "Corr3ct-H0rse\n");
  const MailOutcome outcome = Deliver(kEmail, kOwner);
  EXPECT_FALSE(outcome.delivered);
  EXPECT_EQ(outcome.reason, "the SMTP server " + server.Url() +
                                " offers no login, but QUILLMOOR_SMTP_USER asks for one: nothing "
                                "is sent without it");
  Restart();
  EXPECT_TRUE(server.Received().empty());
  EXPECT_EQ(CountCommands(server.Commands(), "MAIL"), 0u) << server.Commands();
  EXPECT_EQ(CountCommands(server.Commands(), "QUIT"), 1u) << server.Commands();
}

// A login to a server that is not named as this machine needs TLS: without
// it the password would cross the network in clear text. The machine's own
// host name stands in for such a server when it resolves to 127.0.0.1.
TEST_F(DeliveryEmail, ALoginNeverGoesOutInClearTextToAnotherMachine) {
  const std::string host = test::HostNameOnLoopback();
  if (host.empty()) GTEST_SKIP() << "this machine's host name does not resolve to 127.0.0.1";
  SmtpRecorder server({.user = "reporter", .password = "Corr3ct-H0rse"});
  config.smtpUrl = server.Url();
  config.smtpUrl.replace(config.smtpUrl.find("127.0.0.1"), 9, host);
  config.smtpUser = "reporter";
  config.smtpPasswordFile = folder.Path("password");
  test::WriteFile(config.smtpPasswordFile, "Corr3ct-H0rse\n");
  const MailOutcome refused = Deliver(kEmail, kOwner);
  EXPECT_FALSE(refused.delivered);
  EXPECT_NE(refused.reason.find("offers no STARTTLS, and the password is not sent in clear"),
            std::string::npos)
      << refused.reason;
  EXPECT_TRUE(server.Received().empty());

  // Without a login nothing secret is at stake: the message goes.
  Restart();
  SmtpRecorder open;
  config.smtpUrl = open.Url();
  config.smtpUrl.replace(config.smtpUrl.find("127.0.0.1"), 9, host);
  config.smtpUser.clear();
  config.smtpPasswordFile.clear();
  EXPECT_EQ(Deliver(kEmail, kOwner).where, config.smtpUrl);
  EXPECT_EQ(open.Received().size(), 1u);
}

// With a server that offers STARTTLS, the connection is encrypted before
// anything is sent. Its certificate is trusted only through the CA file
// setting: without it the message must not go out in clear text instead.
// A URL of the wrong kind for the port says so, and TLS can be required.
TEST_F(DeliveryEmail, StartTlsIsUsedAndAPrivateCaIsTrustedThroughItsFile) {
  const std::string key = folder.Path("key.pem");
  const std::string certificate = folder.Path("certificate.pem");
  ASSERT_EQ(test::RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                              key, "-out", certificate, "-days", "1", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1"},
                             /*quiet=*/true),
            0);
  SmtpRecorder server({.certificate = certificate, .key = key});
  config.smtpUrl = server.Url();
  const MailOutcome untrusted = Deliver(kEmail, kOwner);
  EXPECT_FALSE(untrusted.delivered);
  EXPECT_NE(untrusted.reason.find("certificate"), std::string::npos) << untrusted.reason;
  EXPECT_EQ(untrusted.reason.find("tried"), std::string::npos) << "not worth another try";
  EXPECT_TRUE(server.Received().empty());

  Restart();
  config.smtpCaFile = certificate;
  const size_t greetings = CountCommands(server.Commands(), "EHLO");
  EXPECT_TRUE(Deliver(kEmail, kOwner).delivered);
  EXPECT_EQ(server.Received().size(), 1u);
  // STARTTLS is followed by a second EHLO on the one connection.
  EXPECT_EQ(CountCommands(server.Commands(), "EHLO"), greetings + 2) << server.Commands();

  // smtps:// on a port that speaks STARTTLS: the reason says what to use.
  Restart();
  config.smtpUrl.replace(0, 4, "smtps");
  const MailOutcome wrongScheme = Deliver(kEmail, kOwner);
  EXPECT_NE(wrongScheme.reason.find("for STARTTLS (usually 587 or 25) use smtp://"),
            std::string::npos)
      << wrongScheme.reason;

  // Asked for, TLS is required of every server, this machine's too.
  Restart();
  SmtpRecorder plain;
  config.smtpUrl = plain.Url();
  config.smtpRequireTls = true;
  const MailOutcome clear = Deliver(kEmail, kOwner);
  EXPECT_FALSE(clear.delivered);
  EXPECT_NE(clear.reason.find("offers no STARTTLS, and QUILLMOOR_SMTP_REQUIRE_TLS is set"),
            std::string::npos)
      << clear.reason;
  EXPECT_TRUE(plain.Received().empty());
}

// A domain that is not ASCII is sent in its ASCII form; a local part that
// is not ASCII needs a server that offers SMTPUTF8.
TEST_F(DeliveryEmail, InternationalAddressesAreSentInAFormTheServerTakes) {
  struct Case {
    std::string address;
    bool smtpUtf8;
    std::string envelope;  // the recipient the server heard, or "" for kept
    std::string reason;
  };
  const Case cases[] = {
      {"owner@b\xC3\xBC"
       "cher.example",
       false, "owner@xn--bcher-kva.example", ""},
      {"j\xC3\xB6rg@example.com", true, "j\xC3\xB6rg@example.com", ""},
      {"j\xC3\xB6rg@example.com", false, "",
       "the server does not offer SMTPUTF8, which an address that is not ASCII needs"},
      {"owner@\xE2\x98\x83\xE2\x80\x8D.example", false, "",
       "its domain is not a valid international domain name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Restart();
    SmtpRecorder server({.smtpUtf8 = c.smtpUtf8});
    config.smtpUrl = server.Url();
    const MailOutcome outcome = Deliver(kEmail, c.address);
    EXPECT_EQ(outcome.reason, c.reason);
    if (c.envelope.empty()) {
      EXPECT_TRUE(server.Received().empty());
      continue;
    }
    ASSERT_EQ(server.Received().size(), 1u);
    EXPECT_NE(server.Received()[0].envelope.find("\"rcpt_tos\": [\"" + c.envelope + "\"]"),
              std::string::npos)
        << server.Received()[0].envelope;
    EXPECT_EQ(ParseMail(server.Received()[0].raw)["to"], c.envelope);
  }
}

TEST_F(DeliveryEmail, TheSendersDisplayNameIsWrittenAsAMailProgramReadsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"Quillmoor Reports", "Quillmoor Reports <reports@quillmoor.test>"},
      {"Hale, Margaret", "\"Hale, Margaret\" <reports@quillmoor.test>"},
      {"B\xC3\xBCro M\xC3\xBCller", "B\xC3\xBCro M\xC3\xBCller <reports@quillmoor.test>"},
  };
  for (const auto& [name, shown] : cases) {
    SCOPED_TRACE(name);
    config.mailFromName = name;
    const std::string raw = ReadFile(Deliver(kOutbox, kOwner).where);
    auto mail = ParseMail(raw);
    EXPECT_EQ(mail["defects"], "");
    EXPECT_EQ(mail["from"], shown);
  }
}

TEST_F(DeliveryEmail, AMissingDocumentAMailSettingThatCannotBeUsedOrAnUnknownTargetIsAnError) {
  document.pdfPath = folder.Path("missing.pdf");
  try {
    Deliver(kOutbox, kOwner);
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(Description(error), "cannot read the document '" + document.pdfPath +
                                      "' to attach it: No such file or directory");
  }
  EXPECT_TRUE(Outbox().empty());
  EXPECT_THROW(Deliver(kPrinter, kOwner), RunTimeError);

  // An SMTP setting matters only where mail is sent; the sender everywhere.
  config.smtpProblem = "QUILLMOOR_SMTP_URL is not usable: it must start with smtp://";
  EXPECT_THROW(Delivery().CheckSettings(kEmail), RunTimeError);
  EXPECT_NO_THROW(Delivery().CheckSettings(kOutbox));
  config.mailFromProblem = "QUILLMOOR_MAIL_FROM \"x\" is not an e-mail address";
  try {
    Delivery().CheckSettings(kOutbox);
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(Description(error), config.mailFromProblem);
  }
}

}  // namespace
}  // namespace qm::reportengine
