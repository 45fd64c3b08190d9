#include "reportengine/outbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "reportengine/delivery_error.h"
#include "reportengine/mail_encoding.h"

namespace qm::reportengine {
namespace {

constexpr size_t kLongestStem = 64;
// Enough for every message of a run within one second.
constexpr int kMostNamesTried = 10000;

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
  std::filesystem::create_directories(folder, error);
  if (error) {
    ThrowDeliveryError("cannot create the outbox folder '" + folder.string() +
                       "': " + error.message());
  }
  return folder;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Opens a new file, never one that is there already; -1 with errno when that
// fails for any reason but the name being taken.
int CreateNew(const std::filesystem::path& folder, const std::string& stem, std::string& path) {
  const std::string stamp = UtcStamp();
  for (int n = 1; n <= kMostNamesTried; ++n) {
    path = (folder / (stem + "-" + stamp + "-" + std::to_string(n) + ".eml")).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::string OutboxFileStem(std::string_view recipient) {
  std::string stem;
  for (const char c : recipient.substr(0, kLongestStem)) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_' || c == '+' || c == '@';
    stem += kept ? c : '_';
  }
  if (stem.empty()) return "no-recipient";
  if (stem.front() == '.') stem.front() = '_';
  return stem;
}

std::string WriteToOutbox(const std::string& outputDir, std::string_view recipient,
                          std::string_view message) {
  const std::filesystem::path folder = OutboxFolder(outputDir);
  std::string path;
  const int fd = CreateNew(folder, OutboxFileStem(recipient), path);
  if (fd < 0) {
    ThrowDeliveryError("cannot create the outbox file '" + path + "': " + std::strerror(errno));
  }
  const bool written = WriteAll(fd, message);
  const int writeError = errno;
  if (::close(fd) != 0 || !written) {
    const int error = written ? errno : writeError;
    ::unlink(path.c_str());
    ThrowDeliveryError("cannot write the outbox file '" + path + "': " + std::strerror(error));
  }
  return path;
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
    end = end == std::string_view::npos ? message.size() : end + 1;
    const std::string_view line = message.substr(start, end - start);
    if (line == "\r\n" || line == "\n") {
      out += message.substr(start);
      return out;
    }
    const bool continuation = line.front() == ' ' || line.front() == '\t';
    if (!continuation) {
      const std::string_view name(kNotSentHeader);
      dropping = line.size() > name.size() && line[name.size()] == ':' &&
                 std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
                 });
    }
    if (!dropping) out += line;
    start = end;
  }
  return out;
}

}  // namespace qm::reportengine
