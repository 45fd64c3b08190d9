#include "posix/ending_signals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <mutex>

namespace qm::posix {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSlots = 16;
constexpr size_t kLongestPath = 4096;

// A slot is free (0), being filled (1), or holds a path (2): the handler
// reads only slots that hold one.
struct Slot {
  std::atomic<int> state{0};
  char path[kLongestPath];
};
Slot slots[kSlots];

std::atomic<bool> lineShown{false};
std::atomic<bool> terminalSaved{false};
termios terminalModes{};
std::mutex terminalMutex;

void UndoAndEnd(int signal) {
  const int savedErrno = errno;
  if (lineShown.load()) {
    static const char kErase[] = "\r\033[K";
    ssize_t ignored = ::write(STDERR_FILENO, kErase, sizeof kErase - 1);
    (void)ignored;
  }
  if (terminalSaved.load()) tcsetattr(STDIN_FILENO, TCSANOW, &terminalModes);
  for (Slot& slot : slots) {
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
  errno = savedErrno;
  // Blocked while the handler runs, the signal ends the process as soon as
  // the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int signal : kEndingSignals) {
      struct sigaction before {};
      sigaction(signal, nullptr, &before);
      // An ignored signal stays ignored, and one that another part of the
      // program handles (the preview window's hangup) stays its own.
      if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = UndoAndEnd;
      sigemptyset(&action.sa_mask);
      // One handler at a time: a second signal waits until the first has
      // undone everything.
      for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
      action.sa_flags = SA_RESTART;
      sigaction(signal, &action, nullptr);
    }
  });
}

}  // namespace

int RemoveOnEndingSignal(const std::string& path) {
  if (path.size() >= kLongestPath) return -1;
  InstallHandlers();
  for (size_t i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!slots[i].state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(2);
    return static_cast<int>(i);
  }
  return -1;
}

void ForgetRemoval(int slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= kSlots) return;
  slots[slot].state.store(0);
}

void SetProgressLineShown(bool shown) {
  if (shown) InstallHandlers();
  lineShown.store(shown);
}

void RestoreTerminalOnEndingSignal(const termios* modes) {
  std::lock_guard lock(terminalMutex);
  if (modes == nullptr) {
    terminalSaved.store(false);
    return;
  }
  InstallHandlers();
  terminalSaved.store(false);
  terminalModes = *modes;
  terminalSaved.store(true);
}

}  // namespace qm::posix
