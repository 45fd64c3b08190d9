// Message boxes on a terminal: the caption and the text in a frame of plain
// characters on standard error. When standard input is a terminal the box is
// modal: Show returns once the user has pressed Enter; otherwise (a pipe, a
// file, a service) it returns at once, so that nothing waits for a reader
// who is not there.
#pragma once

#include <unistd.h>

#include <string>

#include "platform/message_box.h"

namespace qm::posix {

class TerminalMessageDialog : public platform::MessageDialog {
 public:
  explicit TerminalMessageDialog(int output = STDERR_FILENO, int input = STDIN_FILENO)
      : output_(output), input_(input) {}

  void Show(const Text& text, const Text& caption) override;

  // The framed box as it is written, one line per CR LF (or lone CR or LF)
  // in the text; control characters show as "?" so that a text cannot drive
  // the terminal.
  static std::string Frame(const Text& text, const Text& caption);

 private:
  int output_;
  int input_;
};

}  // namespace qm::posix
