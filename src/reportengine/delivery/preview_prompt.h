// The preview's prompt on a terminal: "[p] print  [Enter] close" on
// standard error, keys read through the installed platform's event pump
// with the terminal in non-canonical mode while the prompt is up.
#pragma once

#include <functional>
#include <memory>

namespace qm::reportengine {

class PreviewPrompt {
 public:
  // True when standard input and standard error are both terminals.
  static bool TerminalAvailable();

  // Shows the prompt and starts watching standard input. `onPrint` runs
  // from the event pump for "p"; `onClose` once, when the prompt closes.
  PreviewPrompt(std::function<void()> onPrint, std::function<void()> onClose);
  // Closes the prompt if it is still open.
  ~PreviewPrompt();
  PreviewPrompt(const PreviewPrompt&) = delete;
  PreviewPrompt& operator=(const PreviewPrompt&) = delete;

  // Restores the terminal, stops watching and runs `onClose`.
  void Close();
  bool IsOpen() const;

  // Shared with the watch on standard input.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qm::reportengine
