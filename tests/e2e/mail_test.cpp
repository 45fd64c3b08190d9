// quillmoor print with the e-mail targets against a real SMTP server on
// 127.0.0.1, and quillmoor send-outbox: what was sent, what was kept, what
// the run said at its end and how it exited.
#include <gtest/gtest.h>

#include <algorithm>

#include "command_runner.h"
#include "support/smtp_server.h"

namespace qm::test {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Three owners, one of them with two properties.
class MailRun : public ::testing::Test {
 protected:
  MailRun() {
    db.Options("-1", "0", "Small Lets", "", "", "");
    db.Owner("O1", "first@example.com");
    db.Owner("O2", "second@example.com");
    db.Owner("O3", "third@example.com");
    db.Property("P1", "1 Quote Street", "O1");
    db.Property("P2", "2 Plain Road", "O2");
    db.Property("P3", "3 Other Road", "O2");
    db.Property("P4", "4 Last Lane", "O3");
    db.Group("REP", 2);
    for (const char* code : {"P1", "P2", "P3", "P4"}) db.Expense(code, "2024-05-01", "20", "REP");
    runner.env["QUILLMOOR_MAIL_FROM"] = "Small Lets <reports@smalllets.test>";
  }
  Outcome Print(const std::string& target) {
    return runner.Run({"print", "Expenses", "--app-folder", runner.App(), "--from", "2024-01-01",
                       "--to", "2024-12-31", "--target", target});
  }
  std::vector<std::string> Received(const SmtpRecorder& server) {
    std::vector<std::string> to;
    for (const auto& mail : server.Received()) to.push_back(ParseMail(mail.raw)["to"]);
    std::sort(to.begin(), to.end());
    return to;
  }
  CommandRunner runner;
  PropertyDb db{runner.App()};
};

TEST_F(MailRun, ARefusedOwnerIsKeptTheOthersAreSentAndSendOutboxSendsItOnce) {
  {
    SmtpRecorder refusing({.refused = {"second@example.com"}});
    runner.env["QUILLMOOR_SMTP_URL"] = refusing.Url();
    const Outcome run = Print("email");
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(Received(refusing),
              (std::vector<std::string>{"first@example.com", "third@example.com"}));
    // Each message is announced once; the summary comes last.
    EXPECT_EQ(Count(run.err, "the report for first@example.com went to"), 1u) << run.err;
    EXPECT_EQ(Count(run.err,
                    "the report for second@example.com was not sent: the server "
                    "refused the recipient: 550 5.1.1 <second@example.com>: no such "
                    "mailbox here; it is kept in "),
              2u)
        << run.err;
    const size_t summary = run.err.find(
        "quillmoor: e-mail: 2 sent, 2 not sent and kept in the "
        "outbox\nquillmoor:   second@example.com: the server "
        "refused the recipient: 550 5.1.1");
    ASSERT_NE(summary, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("went to", summary), std::string::npos) << run.err;

    // The owner's two messages say which property each is about, above the
    // example definition's note.
    const auto kept = runner.Files(runner.Output() + "/outbox", ".eml");
    ASSERT_EQ(kept.size(), 2u);
    std::vector<std::string> names;
    for (const std::string& path : kept) {
      auto mail = ParseMail(ReadFile(path));
      EXPECT_EQ(mail["from"], "Small Lets <reports@smalllets.test>");
      names.push_back(mail["attachment-name"] + " / " + mail["body"]);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Expense Details 2 Plain Road.pdf / Expense Details 2 Plain Road\n\n"
                         "The expense report is attached.\n",
                         "Expense Details 3 Other Road.pdf / Expense Details 3 Other Road\n\n"
                         "The expense report is attached.\n"}));
  }

  SmtpRecorder server;
  runner.env["QUILLMOOR_SMTP_URL"] = server.Url();
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("send-outbox run " + std::to_string(run));
    const Outcome sent = runner.Run({"send-outbox", "--output", runner.Output()});
    EXPECT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_EQ(sent.err, run == 1 ? "quillmoor: e-mail: 2 sent\n" : "") << sent.err;
  }
  EXPECT_EQ(Received(server),
            (std::vector<std::string>{"second@example.com", "second@example.com"}));
  EXPECT_TRUE(runner.Files(runner.Output() + "/outbox", ".eml").empty());
  EXPECT_EQ(runner.Files(runner.Output() + "/outbox/sent", ".eml").size(), 2u);
}

// A server that never answers ends the sending: every message is kept, the
// run says how long it waited, and exits non-zero.
TEST_F(MailRun, AServerThatNeverAnswersKeepsEveryMessage) {
  SilentServer silent;
  runner.env["QUILLMOOR_SMTP_URL"] = silent.Url();
  runner.env["QUILLMOOR_SMTP_TIMEOUT"] = "1";
  const Outcome run = Print("email");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(runner.Files(runner.Output() + "/outbox", ".eml").size(), 4u);
  const size_t summary = run.err.find(
      "quillmoor: e-mail: 0 sent, 4 not sent and kept in the outbox\n"
      "quillmoor:   first@example.com: the SMTP server " +
      silent.Url() + " did not answer within 1 second (waited 1.");
  ASSERT_NE(summary, std::string::npos) << run.err;
  EXPECT_EQ(Count(run.err.substr(summary), "not tried, sending stopped earlier in this run"), 3u)
      << run.err;
}

// The outbox target is a delivery of its own: a quiet success, each message
// announced once; an owner whose address cannot be used fails the run.
TEST_F(MailRun, TheOutboxTargetAnnouncesEachMessageOnceAndCountsThemAll) {
  db.Exec("update owner set email = 'not an address' where code = 'O3'");
  const Outcome run = Print("outbox");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(Count(run.err, "the report for second@example.com went to "), 2u) << run.err;
  EXPECT_EQ(Count(run.err, "outbox/second@example.com-"), 2u) << run.err;
  EXPECT_NE(run.err.find("quillmoor: e-mail: 0 sent, 3 written to the outbox " + runner.Output() +
                         "/outbox, 1 not sent and kept in the outbox\nquillmoor:   \"not an "
                         "address\": not a plain e-mail address ("),
            std::string::npos)
      << run.err;
  EXPECT_EQ(runner.Files(runner.Output() + "/outbox", ".eml").size(), 4u);
}

// A mail setting that cannot be used stops only a run that mails, with the
// setting's own message.
TEST_F(MailRun, AMailSettingThatCannotBeUsedNamesItselfAndStopsOnlyMail) {
  const std::pair<const char*, std::string> settings[] = {
      {"QUILLMOOR_SMTP_URL", "QUILLMOOR_SMTP_URL is not usable: it must not hold a user"},
      {"QUILLMOOR_MAIL_FROM", "QUILLMOOR_MAIL_FROM \"reports\" is not an e-mail address"},
  };
  for (const auto& [name, message] : settings) {
    SCOPED_TRACE(name);
    CommandRunner fresh;
    PropertyDb freshDb{fresh.App()};
    freshDb.Options("-1", "0", "Small Lets", "", "", "");
    freshDb.Owner("O1", "first@example.com");
    freshDb.Property("P1", "1 Quote Street", "O1");
    freshDb.Group("REP", 2);
    freshDb.Expense("P1", "2024-05-01", "20", "REP");
    fresh.env[name] =
        std::string(name) == "QUILLMOOR_SMTP_URL" ? "smtp://u:secret@mail.example.com" : "reports";
    const std::vector<std::string> common = {"print",     "Expenses",   "--app-folder",
                                             fresh.App(), "--from",     "2024-01-01",
                                             "--to",      "2024-12-31", "--target"};
    std::vector<std::string> args = common;
    args.push_back("file");
    const Outcome file = fresh.Run(args);
    EXPECT_EQ(file.exitCode, 0) << file.err;
    EXPECT_EQ(fresh.Files(fresh.Output(), ".pdf").size(), 1u);

    args = common;
    args.push_back("email");
    const Outcome email = fresh.Run(args);
    EXPECT_EQ(email.exitCode, 1);
    EXPECT_NE(email.err.find(message), std::string::npos) << email.err;
    EXPECT_EQ(email.err.find("429"), std::string::npos) << email.err;
    EXPECT_EQ(email.err.find("secret"), std::string::npos) << email.err;
  }
}

}  // namespace
}  // namespace qm::test
