// What the mail tests share beyond the common test helpers: child
// processes, a real SMTP server on 127.0.0.1 that misbehaves on request, and
// a reader that parses messages the way a mail program does.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "doubles/scoped_env.h"
#include "doubles/shell_tools.h"
#include "doubles/temp_folder.h"

namespace qm::test {

// Runs the program with the arguments (no shell) and returns its exit code;
// quiet sends its output to /dev/null.
int RunProgram(const std::vector<std::string>& argv, bool quiet = false);

// Debian's Python, which has aiosmtpd.
std::string Python();

struct SmtpOptions {
  std::vector<std::string> refused;   // recipients answered with 550
  std::vector<std::string> deferred;  // answered with 450 once, then accepted
  std::vector<std::string> dropped;   // the connection closed at their first RCPT
  std::vector<std::string> stalled;   // the end of their message never answered
  int busyAfter = 0;                  // 421 and closed after this many on a connection
  bool smtpUtf8 = false;              // SMTPUTF8 offered
  std::string user, password;         // a login is required when set
  std::string certificate, key;       // STARTTLS offered when set
};

// A received message: its bytes and the envelope.
struct ReceivedMail {
  std::string raw;
  std::string envelope;  // JSON: mail_from, rcpt_tos, login
};

// The SMTP server of tests/unit/delivery/smtp_recorder.py, running until the
// object goes.
class SmtpRecorder {
 public:
  explicit SmtpRecorder(SmtpOptions options = {});
  ~SmtpRecorder();
  SmtpRecorder(const SmtpRecorder&) = delete;
  SmtpRecorder& operator=(const SmtpRecorder&) = delete;
  std::string Url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
  std::vector<ReceivedMail> Received() const;
  // Every command heard, one a line: "EHLO", "MAIL a@b", "RCPT a@b", "DATA",
  // "RSET", "QUIT".
  std::string Commands() const;

 private:
  TempFolder folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A server on 127.0.0.1 that takes connections and never says a word.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string Url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// This machine's host name when it resolves to 127.0.0.1 and nothing else;
// otherwise "".
std::string HostNameOnLoopback();

// A port on 127.0.0.1 that nothing listens on.
int UnusedPort();

// The message as Python's e-mail parser reads it: "from", "to", "subject"
// (decoded), "date" (Unix time), "message-id", "mime-version", "structure"
// (content types, one per line), "body" (decoded text), "attachment"
// (decoded bytes), "attachment-name", "defects".
std::map<std::string, std::string> ParseMail(const std::string& raw);

// A small stand-in for a PDF, with bytes of every value so that any
// transfer-encoding fault shows.
std::string FakePdfBytes();

}  // namespace qm::test
