#include "reportengine/progress_line.h"

#include <unistd.h>

#include <cstdio>

#include "posix/ending_signals.h"

namespace qm::reportengine {

namespace {
constexpr std::chrono::milliseconds kInterval{250};
}

ProgressLine::ProgressLine() : enabled_(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::Update(int pages, int sections) {
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (shown_ && now - last_ < kInterval) return;
  last_ = now;
  if (!shown_) posix::SetProgressLineShown(true);
  shown_ = true;
  std::fprintf(stderr, "\r  %d page%s, %d section%s", pages, pages == 1 ? "" : "s", sections,
               sections == 1 ? "" : "s");
  std::fflush(stderr);
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
  posix::SetProgressLineShown(false);
}

}  // namespace qm::reportengine
