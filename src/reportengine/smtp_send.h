// Sending one message over SMTP with libcurl.
#pragma once

#include <string>
#include <string_view>

#include "reportengine/delivery.h"

namespace qm::reportengine {

// Empty when the URL names a server the way delivery accepts it:
// "smtp://host[:port]" (STARTTLS when the server offers it) or
// "smtps://host[:port]" (TLS from the start), optionally followed by "/" and
// the name to greet the server with. Otherwise the reason, which never
// repeats the URL (it might hold a password).
std::string SmtpUrlProblem(std::string_view url);

// Sends the message to the one recipient through config.smtpUrl, logging in
// with config.smtpUser and the password read from config.smtpPasswordFile
// when a user is configured. Over smtp:// to a host other than this machine
// a login requires STARTTLS, so that the password never crosses the network
// in clear text. Fails with a RunTimeError carrying curl's message (a refused
// connection, login or recipient); the password is never part of it.
void SendOverSmtp(const DeliveryConfig& config, const std::string& recipient,
                  std::string_view message);

}  // namespace qm::reportengine
