// The outbox: a folder of .eml files, one per message, for messages that are
// not sent (no server configured, target 8, or an address that cannot be
// used) and that a mail program can open or send later.
#pragma once

#include <string>
#include <string_view>

namespace qm::reportengine {

// The start of an outbox file's name for a recipient: letters, digits and
// ".-_+@" of the address (anything else "_"), at most 64 characters, never
// starting with "." and never empty ("no-recipient"). An address never
// becomes a path of its own.
std::string OutboxFileStem(std::string_view recipient);

// Writes the message to a new file "<outputDir>/outbox/<stem>-<UTC time>-<n>.eml"
// (the folders created when missing, an existing file never replaced) and
// returns its path. The name appears only with the whole message behind it.
// Fails with a RunTimeError naming the folder; nothing partly written stays.
std::string WriteToOutbox(const std::string& outputDir, std::string_view recipient,
                          std::string_view message);

// The header that says why a message in the outbox was not sent.
inline constexpr char kNotSentHeader[] = "X-Quillmoor-Not-Sent";

// The message with a first header line giving the reason it was not sent.
std::string WithNotSentNote(std::string_view message, std::string_view reason);

// The message without that header, as it is to be sent.
std::string WithoutNotSentNote(std::string_view message);

}  // namespace qm::reportengine
