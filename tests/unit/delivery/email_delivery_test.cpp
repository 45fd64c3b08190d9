// E-mail delivery end to end: messages sent to a real SMTP server on
// 127.0.0.1, or written to the outbox, and read back with a real mail parser.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "core/error.h"
#include "core/text.h"
#include "delivery_support.h"
#include "reportengine/delivery.h"

namespace qm::reportengine {
namespace {

using test::ParseMail;
using test::ReadFile;
using test::SmtpRecorder;
using test::TempFolder;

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
    document.plainText = "Expense Details 12 Harbour Row\n";
    config.outputDir = folder.Path("out");
    config.mailFrom = "reports@quillmoor.test";
  }

  std::vector<std::string> Outbox() const {
    return test::FolderEntries(config.outputDir + "/outbox");
  }

  // Delivers and returns where the message went; standard error in *err.
  std::string Deliver(int32_t target, const std::string& recipient, std::string* err = nullptr,
                      const std::string& subject = kSubject) {
    ::testing::internal::CaptureStderr();
    std::string where;
    try {
      where = EmailDocument(config, target, document, recipient, subject);
    } catch (...) {
      const std::string ignored = ::testing::internal::GetCapturedStderr();
      throw;
    }
    const std::string captured = ::testing::internal::GetCapturedStderr();
    if (err) *err = captured;
    return where;
  }

  TempFolder folder;
  Document document;
  DeliveryConfig config;
};

TEST_F(DeliveryEmail, TargetSixSendsTheReportAttachedToTheOwner) {
  SmtpRecorder server;
  config.smtpUrl = server.Url();

  EXPECT_EQ(Deliver(6, kOwner), server.Url());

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
  EXPECT_EQ(mail["body"], "The expense report is attached.\n");
  EXPECT_EQ(mail["attachment-name"], "Expenses-0001.pdf");
  EXPECT_EQ(mail["attachment"], test::FakePdfBytes());
  ExpectWellFormedLines(received[0].raw);
  EXPECT_TRUE(Outbox().empty());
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

  Deliver(7, kOwner);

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
    int32_t target;
    bool serverConfigured;
    std::string note;
  };
  const Case cases[] = {
      {8, true, "quillmoor: message to owner@example.com written to "},
      {8, false, "quillmoor: message to owner@example.com written to "},
      {6, false, "quillmoor: no SMTP server configured; message to owner@example.com written to "},
      {7, false, "quillmoor: no SMTP server configured; message to owner@example.com written to "},
  };
  SmtpRecorder server;
  for (const Case& c : cases) {
    SCOPED_TRACE("target " + std::to_string(c.target));
    config.smtpUrl = c.serverConfigured ? server.Url() : "";
    std::string err;
    const std::string path = Deliver(c.target, kOwner, &err);

    EXPECT_EQ(std::filesystem::path(path).parent_path(),
              std::filesystem::path(config.outputDir) / "outbox");
    EXPECT_EQ(err, c.note + path + "\n");
    const std::string raw = ReadFile(path);
    auto mail = ParseMail(raw);
    EXPECT_EQ(mail["defects"], "");
    EXPECT_EQ(mail["to"], kOwner);
    EXPECT_EQ(mail["subject"], kSubject);
    EXPECT_EQ(mail["structure"], "multipart/mixed\ntext/plain\napplication/pdf");
    EXPECT_EQ(mail["body"],
              c.target == 7 ? document.plainText : "The expense report is attached.\n");
    EXPECT_EQ(mail["attachment"], test::FakePdfBytes());
    ExpectWellFormedLines(raw);
  }
  EXPECT_EQ(Outbox().size(), std::size(cases)) << "a file was replaced";
  EXPECT_TRUE(server.Received().empty());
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
    std::string err;
    const std::string path = Deliver(6, c.address, &err);
    EXPECT_EQ(err, "quillmoor: not sending to " + c.shown +
                       ": not a plain e-mail address; message written to " + path + "\n");
    EXPECT_EQ(std::filesystem::path(path).parent_path(),
              std::filesystem::path(config.outputDir) / "outbox");
    const std::string raw = ReadFile(path);
    const std::string headers = raw.substr(0, raw.find("\r\n\r\n") + 2);
    EXPECT_EQ(headers.find("\r\nTo:"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("Bcc"), std::string::npos) << headers;
    EXPECT_EQ(ParseMail(raw)["attachment"], test::FakePdfBytes());

    EXPECT_EQ(Deliver(6, kOwner), server.Url());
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
    const std::string raw = ReadFile(Deliver(8, kOwner, nullptr, subject));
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

TEST_F(DeliveryEmail, AServerFailureIsAnErrorAndNothingGoesToTheOutbox) {
  SmtpRecorder server({.refused = {"gone@example.com"}});
  struct Case {
    std::string url;
    std::string recipient;
    std::string curlSays;
  };
  const Case cases[] = {
      {"smtp://127.0.0.1:" + std::to_string(test::UnusedPort()), kOwner, "connect"},
      {server.Url(), "gone@example.com", "550"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url + " " + c.recipient);
    config.smtpUrl = c.url;
    try {
      Deliver(6, c.recipient);
      ADD_FAILURE() << "no error";
    } catch (const RunTimeError& error) {
      const std::string text = Description(error);
      EXPECT_EQ(text.find("cannot send the message to " + c.recipient + " through " + c.url + ": "),
                0u)
          << text;
      EXPECT_NE(text.find(c.curlSays), std::string::npos) << text;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(config.outputDir + "/outbox"));
  EXPECT_TRUE(server.Received().empty());
}

TEST_F(DeliveryEmail, TheLoginUsesThePasswordFromItsFileAndNeverShowsIt) {
  SmtpRecorder server({.user = "reporter", .password = "Corr3ct-H0rse"});
  config.smtpUrl = server.Url();
  config.smtpUser = "reporter";
  config.smtpPasswordFile = folder.Path("password");

  test::WriteFile(config.smtpPasswordFile, "Corr3ct-H0rse\n");
  EXPECT_EQ(Deliver(6, kOwner), server.Url());
  ASSERT_EQ(server.Received().size(), 1u);
  EXPECT_NE(server.Received()[0].envelope.find(R"("login": "reporter")"), std::string::npos);

  test::WriteFile(config.smtpPasswordFile, "Wr0ng-Batt3ry\n");
  std::string err;
  ::testing::internal::CaptureStderr();
  try {
    EmailDocument(config, 6, document, kOwner, kSubject);
    ADD_FAILURE() << "a wrong password was accepted";
  } catch (const RunTimeError& error) {
    err = Description(error);
  }
  err += ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot send the message to owner@example.com"), std::string::npos) << err;
  EXPECT_EQ(err.find("Wr0ng-Batt3ry"), std::string::npos) << err;
  EXPECT_EQ(err.find("Corr3ct-H0rse"), std::string::npos) << err;

  config.smtpPasswordFile = folder.Path("no-such-file");
  try {
    Deliver(6, kOwner);
    ADD_FAILURE() << "a missing password file was passed over";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(Description(error), "cannot read the SMTP password file '" + config.smtpPasswordFile +
                                      "': No such file or directory");
  }

  config.smtpUser.clear();
  try {
    Deliver(6, kOwner);
    ADD_FAILURE() << "a password file without a user was passed over";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(Description(error),
              "QUILLMOOR_SMTP_PASSWORD_FILE is set but QUILLMOOR_SMTP_USER is not");
  }
  EXPECT_EQ(server.Received().size(), 1u);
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
  try {
    Deliver(6, kOwner);
    ADD_FAILURE() << "logged in without TLS";
  } catch (const RunTimeError& error) {
    EXPECT_NE(Description(error).find("STARTTLS"), std::string::npos) << Description(error);
  }
  EXPECT_TRUE(server.Received().empty());

  // Without a login nothing secret is at stake: the message goes.
  SmtpRecorder open;
  config.smtpUrl = open.Url();
  config.smtpUrl.replace(config.smtpUrl.find("127.0.0.1"), 9, host);
  config.smtpUser.clear();
  config.smtpPasswordFile.clear();
  EXPECT_EQ(Deliver(6, kOwner), config.smtpUrl);
  EXPECT_EQ(open.Received().size(), 1u);
}

// With a server that offers STARTTLS, the connection is encrypted before
// anything is sent; this one's certificate is trusted by nobody, so the
// message must not go out in clear text instead.
TEST_F(DeliveryEmail, StartTlsIsUsedWhenTheServerOffersIt) {
  const std::string key = folder.Path("key.pem");
  const std::string certificate = folder.Path("certificate.pem");
  ASSERT_EQ(test::RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                              key, "-out", certificate, "-days", "1", "-subj", "/CN=127.0.0.1"},
                             /*quiet=*/true),
            0);
  SmtpRecorder server({.certificate = certificate, .key = key});
  config.smtpUrl = server.Url();
  try {
    Deliver(6, kOwner);
    ADD_FAILURE() << "sent without TLS";
  } catch (const RunTimeError& error) {
    EXPECT_NE(Description(error).find("certificate"), std::string::npos) << Description(error);
  }
  EXPECT_TRUE(server.Received().empty());
}

TEST_F(DeliveryEmail, AMissingDocumentOrAnUnknownTargetIsAnError) {
  document.pdfPath = folder.Path("missing.pdf");
  try {
    Deliver(8, kOwner);
    ADD_FAILURE() << "no error";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(Description(error), "cannot read the document '" + document.pdfPath +
                                      "' to attach it: No such file or directory");
  }
  EXPECT_TRUE(Outbox().empty());
  EXPECT_THROW(Deliver(2, kOwner), RunTimeError);
}

}  // namespace
}  // namespace qm::reportengine
