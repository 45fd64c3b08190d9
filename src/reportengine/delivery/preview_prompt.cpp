#include "reportengine/delivery/preview_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "posix/ending_signals.h"

namespace qm::reportengine {

namespace {

constexpr char kPrompt[] = "[p] print  [Enter] close";

}  // namespace

struct PreviewPrompt::State {
  std::function<void()> onPrint;
  std::function<void()> onClose;
  termios saved{};
  bool terminalChanged = false;
  bool open = false;
  bool printing = false;
};

namespace {

void RestoreTerminal(PreviewPrompt::State& state) {
  if (state.terminalChanged) {
    tcsetattr(STDIN_FILENO, TCSANOW, &state.saved);
    posix::RestoreTerminalOnEndingSignal(nullptr);
    state.terminalChanged = false;
  }
}

void CloseState(const std::shared_ptr<PreviewPrompt::State>& state) {
  if (!state->open) return;
  state->open = false;
  RestoreTerminal(*state);
  platform::Events().StopWatchingInput();
  std::fputs("\n", stderr);
  std::fflush(stderr);
  std::function<void()> onClose = std::move(state->onClose);
  state->onPrint = nullptr;
  if (onClose) onClose();
}

void RunPrint(const std::shared_ptr<PreviewPrompt::State>& state) {
  if (state->printing || !state->onPrint) return;
  state->printing = true;
  std::fputs("\n", stderr);
  // The engine's raising catches every failure of the print run.
  std::function<void()> onPrint = state->onPrint;
  onPrint();
  state->printing = false;
  if (state->open) {
    std::fputs(kPrompt, stderr);
    std::fflush(stderr);
  }
}

// The keys typed since the last call; a closed or failing input closes the
// preview rather than leaving the report waiting for ever.
void OnKeys(std::shared_ptr<PreviewPrompt::State> state) {
  if (!state->open) return;
  char keys[64];
  ssize_t got = read(STDIN_FILENO, keys, sizeof keys);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) {
    CloseState(state);
    return;
  }
  for (ssize_t i = 0; i < got && state->open; ++i) {
    char key = keys[i];
    if (key == 'p' || key == 'P') {
      RunPrint(state);
    } else if (key == '\n' || key == '\r') {
      CloseState(state);
    }
  }
}

}  // namespace

bool PreviewPrompt::TerminalAvailable() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}

PreviewPrompt::PreviewPrompt(std::function<void()> onPrint, std::function<void()> onClose)
    : state_(std::make_shared<State>()) {
  state_->onPrint = std::move(onPrint);
  state_->onClose = std::move(onClose);
  state_->open = true;
  if (tcgetattr(STDIN_FILENO, &state_->saved) == 0) {
    termios keys = state_->saved;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    // An interrupted preview must not leave the user's terminal without
    // echo.
    posix::RestoreTerminalOnEndingSignal(&state_->saved);
    state_->terminalChanged = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
    if (!state_->terminalChanged) posix::RestoreTerminalOnEndingSignal(nullptr);
  }
  std::fputs(kPrompt, stderr);
  std::fflush(stderr);
  // The watch holds the state, not the prompt: the handler may outlive the
  // prompt by one pump round and must then find it closed.
  std::shared_ptr<State> state = state_;
  platform::Events().WatchInput([state] { OnKeys(state); });
}

PreviewPrompt::~PreviewPrompt() {
  state_->onClose = nullptr;
  CloseState(state_);
}

void PreviewPrompt::Close() { CloseState(state_); }

bool PreviewPrompt::IsOpen() const { return state_->open; }

}  // namespace qm::reportengine
