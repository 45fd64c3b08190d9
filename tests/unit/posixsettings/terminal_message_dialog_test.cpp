/*
 * Checks the text box that stands in for a message dialog, first as a plain string from Frame,
 * then as bytes that Show writes to a descriptor. Pipes capture the output, while the input is
 * either a pipe or a pseudo-terminal, which decides whether Show waits for Enter. In the waiting
 * case Show runs on its own thread, and the test must read the whole box before it sends the line
 * break that lets that thread end.
 */
#include "posix/terminal_message_dialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace qm::posix {
namespace {

// A pipe whose ends close with it.
struct Pipe {
  Pipe() {
    // Both ends become -1 when no pipe can be made, so the destructor closes nothing.
    if (::pipe(fds) != 0) fds[0] = fds[1] = -1;
  }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  // The write end is still open here, so a blocking read would wait forever once the pipe is
  // empty. In non-blocking mode that read returns -1 and ends the loop.
  std::string ReadAvailable() const {
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
      out.append(buffer, static_cast<size_t>(got));
    return out;
  }
  int fds[2];
};

// The longest line sets the width: "Could not find file" has 19 characters, and a blank on each
// side makes 21 dashes. In the second box the caption is longest, 9 characters and so 11 dashes.
TEST(TerminalMessageDialog, FramesCaptionAndLines) {
  EXPECT_EQ(
      TerminalMessageDialog::Frame(u"Error 3024\r\nCould not find file\r\n\r\nlast", u"Start ADO"),
      "+---------------------+\n"
      "| Start ADO           |\n"
      "+---------------------+\n"
      "| Error 3024          |\n"
      "| Could not find file |\n"
      "|                     |\n"
      "| last                |\n"
      "+---------------------+\n");
  // Characters count once however many bytes they take; control characters
  // cannot reach the terminal.
  EXPECT_EQ(TerminalMessageDialog::Frame(u"Gr\u00fcn\x1b[2J", u"Quillmoor"),
            "+-----------+\n"
            "| Quillmoor |\n"
            "+-----------+\n"
            "| Grün?[2J  |\n"
            "+-----------+\n");
}

TEST(TerminalMessageDialog, ReturnsAtOnceWithoutATerminal) {
  Pipe output;
  Pipe input;
  ASSERT_EQ(::write(input.fds[1], "typed ahead\n", 12), 12);
  TerminalMessageDialog dialog(output.fds[1], input.fds[0]);
  dialog.Show(u"Saved.", u"Quillmoor");
  EXPECT_EQ(output.ReadAvailable(), TerminalMessageDialog::Frame(u"Saved.", u"Quillmoor"));
  EXPECT_EQ(input.ReadAvailable(), "typed ahead\n") << "nothing was read from a non-terminal";
}

TEST(TerminalMessageDialog, WaitsForEnterOnATerminal) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  Pipe output;
  // Only the input is a terminal and the output is a pipe, so it is the input that makes Show
  // wait.
  TerminalMessageDialog dialog(output.fds[1], slave);
  std::atomic<bool> returned{false};
  std::thread shown([&] {
    dialog.Show(u"The database could not be reached.", u"Quillmoor");
    returned = true;
  });

  // Read the box and its prompt as they come; the box stays open meanwhile.
  const std::string expected =
      TerminalMessageDialog::Frame(u"The database could not be reached.", u"Quillmoor") +
      "Press Enter to continue.\n";
  std::string seen;
  char buffer[256];
  // A read from a pipe may return just part of what was written, so pieces are gathered until the
  // expected length is reached.
  while (seen.size() < expected.size()) {
    const ssize_t got = ::read(output.fds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<size_t>(got));
  }
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(returned.load());
  // What is written to the master side arrives as typed input on the slave side. Without it Show
  // would not return and join would hang.
  ASSERT_EQ(::write(master, "\n", 1), 1);
  shown.join();
  EXPECT_TRUE(returned.load());
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace qm::posix
