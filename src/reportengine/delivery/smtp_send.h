// Sending messages over SMTP: libcurl opens the connection (TLS, STARTTLS,
// the login) and the session speaks the mail transaction itself, so that
// every answer of the server is seen whole, a connection serves many
// messages, and a refusal ends with RSET or QUIT rather than a dropped line.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reportengine/delivery/delivery.h"

namespace qm::reportengine {

// Empty when the URL names a server the way delivery accepts it:
// "smtp://host[:port]" (STARTTLS when the server offers it) or
// "smtps://host[:port]" (TLS from the start), optionally followed by "/" and
// the name to greet the server with. Otherwise the reason, which never
// repeats the URL (it might hold a password).
std::string SmtpUrlProblem(std::string_view url);

struct SmtpOutcome {
  enum Kind {
    kSent,
    kRefused,      // the server refused this message for good (a 5xx reply)
    kDeferred,     // refused for now (a 4xx reply): worth another try
    kBroken,       // the connection broke or stalled during the message
    kUnreachable,  // no connection could be had; another try may fare better
    kStopped,      // the server cannot be used as configured (login, TLS)
  };
  Kind kind = kSent;
  // What went wrong, with the server's whole reply (code, enhanced status,
  // text) where there is one; never the password.
  std::string reason;
  // The server had the whole message when the connection failed: sending it
  // again may deliver it twice.
  bool mayHaveArrived = false;
};

class SmtpSession {
 public:
  // Nothing is connected before the first message.
  explicit SmtpSession(const DeliveryConfig& config);
  // Ends an open connection with QUIT.
  ~SmtpSession();
  SmtpSession(const SmtpSession&) = delete;
  SmtpSession& operator=(const SmtpSession&) = delete;

  // One attempt at sending the message (CR LF line ends, as composed) to the
  // one recipient, connecting first when no connection is open. The
  // recipient's domain must be ASCII already.
  SmtpOutcome Send(const std::string& recipient, std::string_view message);

 private:
  struct Connection;
  SmtpOutcome Connect();
  void Close();

  const DeliveryConfig& config_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace qm::reportengine
