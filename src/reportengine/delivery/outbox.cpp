/*
 * Stores messages as .eml files in the outbox folder and manages the header that says why one was
 * not sent. WriteToOutbox builds the name from recipient and UTC time and leaves finding a free
 * number to WriteNewFile. WithoutNotSentNote takes off what WithNotSentNote puts in front, so a
 * message can be tried again without its old reason.
 */
#include "reportengine/delivery/outbox.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/error.h"
#include "core/file_name.h"
#include "core/text.h"
#include "reportengine/delivery/delivery_error.h"
#include "reportengine/delivery/mail_encoding.h"
#include "reportengine/delivery/pending_file.h"

namespace qm::reportengine {
namespace {

constexpr size_t kLongestStem = 64;

std::string UtcStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &t);
  return buffer;
}

std::filesystem::path OutboxFolder(const std::string& outputDir) {
  const std::filesystem::path folder = std::filesystem::path(outputDir) / "outbox";
  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(folder, error);
  if (error) {
    ThrowDeliveryError("cannot create the outbox folder '" + folder.string() +
                       "': " + error.message());
  }
  return folder;
}

}  // namespace

std::string OutboxFileStem(std::string_view recipient) {
  const std::string stem = FileNamePart(recipient, ".-_+@", kLongestStem);
  return stem.empty() ? "no-recipient" : stem;
}

std::string WriteToOutbox(const std::string& outputDir, std::string_view recipient,
                          std::string_view message) {
  const std::string folder = OutboxFolder(outputDir).string();
  const std::string stem = OutboxFileStem(recipient) + "-" + UtcStamp() + "-";
  try {
    return WriteNewFile(folder, "message", message,
                        [&](int n) { return stem + std::to_string(n) + ".eml"; });
  } catch (const RunTimeError& failure) {
    ThrowDeliveryError("cannot write to the outbox: " + ToUtf8(failure.Description()));
  }
}

std::string WithNotSentNote(std::string_view message, std::string_view reason) {
  return std::string(kNotSentHeader) + ": " + EncodeHeaderText(reason) + "\r\n" +
         std::string(message);
}

std::string WithoutNotSentNote(std::string_view message) {
  std::string out;
  bool dropping = false;
  size_t start = 0;
  // Only the header block, up to its empty line, is looked at.
  while (start < message.size()) {
    size_t end = message.find('\n', start);
    // The slice takes in its line feed, so kept lines are copied byte for byte; a last line
    // without one runs to the end.
    end = end == std::string_view::npos ? message.size() : end + 1;
    const std::string_view line = message.substr(start, end - start);
    if (line == "\r\n" || line == "\n") {
      // From the empty line on everything is copied unread, so body text that looks like the
      // header survives.
      out += message.substr(start);
      return out;
    }
    const bool continuation = line.front() == ' ' || line.front() == '\t';
    // A continuation line keeps the decision made for its header, so a reason folded over several
    // lines goes as a whole.
    if (!continuation) {
      const std::string_view name(kNotSentHeader);
      dropping =
          line.size() > name.size() && line[name.size()] == ':' && StartsWithNoCase(line, name);
    }
    if (!dropping) out += line;
    start = end;
  }
  return out;
}

}  // namespace qm::reportengine
