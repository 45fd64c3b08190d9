// Sending what the outbox holds. One process at a time sends an outbox (a
// lock on a file in it), and a message sent leaves the outbox at once, to
// outbox/sent/, so that nothing is sent twice and nothing is lost.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "reportengine/delivery/delivery_error.h"
#include "reportengine/delivery/mail_delivery.h"
#include "reportengine/delivery/mail_message.h"
#include "reportengine/delivery/outbox.h"

namespace qm::reportengine {
namespace {

namespace fs = std::filesystem;

constexpr char kLockName[] = ".send-outbox.lock";
// Names tried in outbox/sent/ for one message.
constexpr int kMostSentNames = 1000;

std::string ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) ThrowDeliveryError("cannot read '" + path.string() + "': " + std::strerror(errno));
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return std::move(bytes).str();
}

// The To header's address, or "" when the message has none that can be
// used (an address the run could not use was written without one).
std::string Recipient(std::string_view message) {
  size_t start = 0;
  while (start < message.size()) {
    size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (line.size() > 3 && (line[0] == 'T' || line[0] == 't') &&
        (line[1] == 'O' || line[1] == 'o') && line[2] == ':') {
      std::string_view value = line.substr(3);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      return IsPlainAddress(value) ? std::string(value) : std::string();
    }
    start = end + 1;
  }
  return "";
}

// The outbox's messages in name order: ordinary files ending in ".eml",
// not hidden (a file still being written has a hidden name).
std::vector<fs::path> Messages(const fs::path& outbox) {
  std::vector<fs::path> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(outbox, error)) {
    const std::string name = entry.path().filename().string();
    if (name.front() != '.' && entry.path().extension() == ".eml" && entry.is_regular_file(error)) {
      found.push_back(entry.path());
    }
  }
  if (error) {
    ThrowDeliveryError("cannot read the outbox folder '" + outbox.string() +
                       "': " + error.message());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Replaces the file whole: written aside, then renamed over it.
void Rewrite(const fs::path& path, std::string_view bytes) {
  const fs::path aside = path.parent_path() / ("." + path.filename().string() + ".new");
  {
    std::ofstream file(aside, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
      std::error_code ignored;
      fs::remove(aside, ignored);
      ThrowDeliveryError("cannot write '" + aside.string() + "'");
    }
  }
  std::error_code error;
  fs::rename(aside, path, error);
  if (error) ThrowDeliveryError("cannot replace '" + path.string() + "': " + error.message());
}

// Moves the message to outbox/sent/, under its own name or, when a message
// sent earlier has that name, with a number added: nothing there is ever
// replaced.
void MoveToSent(const fs::path& path) {
  const fs::path sent = path.parent_path() / "sent";
  std::error_code error;
  fs::create_directories(sent, error);
  int linkError = 0;
  for (int n = 1; !error && n <= kMostSentNames; ++n) {
    const fs::path target =
        sent / (n == 1 ? path.filename().string()
                       : path.stem().string() + "-" + std::to_string(n) + ".eml");
    if (::link(path.c_str(), target.c_str()) == 0) {
      linkError = 0;
      break;
    }
    linkError = errno;
    if (linkError != EEXIST) break;
  }
  // It was sent: it must not stay where the next run would send it again.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    ThrowDeliveryError("the message in '" + path.string() +
                       "' was sent but cannot be taken out of the outbox: " + std::strerror(errno));
  }
  if (error || linkError != 0) {
    std::fprintf(stderr, "quillmoor: the message in %s was sent; it is not kept in %s: %s\n",
                 path.c_str(), sent.c_str(),
                 error ? error.message().c_str() : std::strerror(linkError));
  }
}

class OutboxLock {
 public:
  explicit OutboxLock(const fs::path& outbox) {
    const std::string path = (outbox / kLockName).string();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) ThrowDeliveryError("cannot open '" + path + "': " + std::strerror(errno));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      ThrowDeliveryError("another process is sending the outbox '" + outbox.string() + "'");
    }
  }
  ~OutboxLock() { ::close(fd_); }
  OutboxLock(const OutboxLock&) = delete;
  OutboxLock& operator=(const OutboxLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

void SendOutbox(const DeliveryConfig& config, MailSummary& summary) {
  if (!config.smtpProblem.empty()) ThrowDeliveryError(config.smtpProblem);
  if (config.smtpUrl.empty()) {
    ThrowDeliveryError("no SMTP server is configured: set QUILLMOOR_SMTP_URL to send the outbox");
  }
  const fs::path outbox = fs::path(config.outputDir) / "outbox";
  if (!fs::is_directory(outbox)) return;
  const OutboxLock lock(outbox);
  MailDelivery delivery(config, summary);
  for (const fs::path& path : Messages(outbox)) {
    std::error_code error;
    if (!fs::exists(path, error)) continue;
    const std::string kept = ReadWhole(path);
    const std::string message = WithoutNotSentNote(kept);
    const std::string recipient = Recipient(message);
    if (recipient.empty()) {
      summary.Kept("(none)", "the message has no To address that can be used", path.string());
      continue;
    }
    const SmtpOutcome outcome = delivery.Send(recipient, message);
    if (outcome.kind == SmtpOutcome::kSent) {
      MoveToSent(path);
      summary.Sent(recipient);
    } else {
      Rewrite(path, WithNotSentNote(message, outcome.reason));
      summary.Kept(recipient, outcome.reason, path.string());
    }
  }
}

}  // namespace qm::reportengine
