/*
 * Gives finished PDF files their numbered names and keeps the process-wide count behind them.
 * PublishReport cleans the definition name and recipient, has the PendingFile look for a free name
 * from the count onwards, then raises the count to the number taken.
 */
#include "reportengine/delivery/output_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "core/file_name.h"
#include "reportengine/engine_errors.h"

namespace qm::reportengine {

namespace {

std::atomic<int> lastNumber{0};

std::string FourDigits(int number) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04d", number);
  return buffer;
}

}  // namespace

std::string SafeFileComponent(std::string_view text, size_t maxLength) {
  std::string safe = FileNamePart(text, ".-_@", maxLength);
  return safe.empty() ? "report" : safe;
}

void EnsureFolder(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
  if (mkdir(folder.c_str(), 0777) == 0) return;
  // Saved at once, since building the message below may change errno.
  int error = errno;
  throw RunTimeError(
      engine_err::kOutput,
      FromUtf8("cannot use the output folder " + folder + ": " + std::strerror(error)),
      kEngineSource);
}

OutputName PublishReport(PendingFile& file, std::string_view definitionName,
                         std::string_view recipient) {
  const std::string suffix = recipient.empty() ? "" : "-" + SafeFileComponent(recipient);
  const std::string base = SafeFileComponent(definitionName);
  auto title = [&](int number) { return base + "-" + FourDigits(number) + suffix; };
  // Another thread may publish at the same time: the number it took is
  // never given back.
  int taken = file.Publish([&](int number) { return title(number) + ".pdf"; }, lastNumber + 1);
  // The count only rises: with 5 taken, a count of 3 becomes 5, while a 7 set by another thread
  // stays. A failed exchange reloads last and the test runs again.
  for (int last = lastNumber; last < taken && !lastNumber.compare_exchange_weak(last, taken);) {
  }
  return OutputName{file.Path(), title(taken)};
}

}  // namespace qm::reportengine
