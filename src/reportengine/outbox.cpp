#include "reportengine/outbox.h"

#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/error.h"
#include "reportengine/delivery_error.h"
#include "reportengine/pending_file.h"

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
  std::filesystem::create_directories(folder, error);
  if (error) {
    ThrowDeliveryError("cannot create the outbox folder '" + folder.string() +
                       "': " + error.message());
  }
  return folder;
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
  const std::string folder = OutboxFolder(outputDir).string();
  const std::string stem = OutboxFileStem(recipient) + "-" + UtcStamp() + "-";
  try {
    return WriteNewFile(folder, "message", message,
                        [&](int n) { return stem + std::to_string(n) + ".eml"; });
  } catch (const RunTimeError& failure) {
    ThrowDeliveryError("cannot write to the outbox: " + ToUtf8(failure.Description()));
  }
}

}  // namespace qm::reportengine
