#include "reportengine/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "reportengine/definition.h"

namespace qm::reportengine {

namespace {

std::atomic<int> lastNumber{0};
std::atomic<int> lastPartial{0};

bool Exists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

std::string FourDigits(int number) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d", number);
  return buffer;
}

}  // namespace

std::string SafeFileComponent(std::string_view text, size_t maxLength) {
  std::string safe;
  for (char c : text) {
    if (safe.size() >= maxLength) break;
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '-' || c == '_' || c == '@';
    safe += plain ? c : '_';
  }
  while (!safe.empty() && safe.front() == '.') safe.front() = '_';
  if (safe.empty()) safe = "report";
  return safe;
}

void EnsureFolder(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
  if (mkdir(folder.c_str(), 0777) == 0) return;
  int error = errno;
  throw RunTimeError(
      engine_err::kOutput,
      FromUtf8("cannot use the output folder " + folder + ": " + std::strerror(error)),
      kEngineSource);
}

OutputName NextOutputName(const std::string& folder, std::string_view definitionName,
                          std::string_view recipient) {
  std::string suffix = recipient.empty() ? "" : "-" + SafeFileComponent(recipient);
  std::string base = SafeFileComponent(definitionName);
  while (true) {
    OutputName name;
    name.title = base + "-" + FourDigits(++lastNumber) + suffix;
    name.path = folder + "/" + name.title + ".pdf";
    if (!Exists(name.path)) return name;
  }
}

std::string PartialOutputPath(const std::string& folder, std::string_view definitionName) {
  return folder + "/." + SafeFileComponent(definitionName) + "-" + std::to_string(getpid()) + "-" +
         std::to_string(++lastPartial) + ".part";
}

}  // namespace qm::reportengine
