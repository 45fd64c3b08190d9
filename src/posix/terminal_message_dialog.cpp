/*
 * Draws a message as a frame of text, writes it to one descriptor and, when the other is a
 * terminal, waits there for Enter. Frame cleans and splits both texts through LinesOf, takes the
 * widest line as the common width, and pads each row to it.
 */
#include "posix/terminal_message_dialog.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "posix/write_all.h"

namespace qm::posix {

namespace {

constexpr std::string_view kPrompt = "Press Enter to continue.\n";

// The text's lines, split at CR LF, CR or LF, with tabs as blanks and other
// control characters as "?".
std::vector<std::string> LinesOf(const Text& text) {
  std::vector<std::string> lines;
  Text line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' || c == u'\n') {
      // CR LF counts as one break, so the LF is skipped here; otherwise an empty line would appear
      // between the two.
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.push_back(ToUtf8(line));
      line.clear();
    } else if (c == u'\t') {
      line.push_back(u' ');
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      line.push_back(u'?');
    } else {
      line.push_back(c);
    }
  }
  // Added even when empty, so an empty text still gives one row and a trailing line break gives an
  // empty last row.
  lines.push_back(ToUtf8(line));
  return lines;
}

// Columns on the terminal, one per character.
size_t Columns(std::string_view utf8) {
  size_t columns = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++columns;
  return columns;
}

// `width` must be at least the columns of `content`, or the unsigned subtraction would wrap
// around.
std::string Row(const std::string& content, size_t width) {
  return "| " + content + std::string(width - Columns(content), ' ') + " |\n";
}

void WaitForEnter(int fd) {
  char c = 0;
  for (;;) {
    const ssize_t got = ::read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    // End of input and read errors end the wait as well, so a terminal that goes away does not
    // leave the loop spinning.
    if (got <= 0 || c == '\n' || c == '\r') return;
  }
}

}  // namespace

std::string TerminalMessageDialog::Frame(const Text& text, const Text& caption) {
  const std::vector<std::string> titles = LinesOf(caption);
  const std::vector<std::string> lines = LinesOf(text);
  size_t width = 0;
  for (const auto* group : {&titles, &lines})
    for (const auto& line : *group) width = std::max(width, Columns(line));

  // The two extra dashes cover the blanks Row puts inside its bars: a width of 5 gives 7 dashes.
  const std::string rule = "+" + std::string(width + 2, '-') + "+\n";
  std::string out = rule;
  for (const auto& title : titles) out += Row(title, width);
  out += rule;
  for (const auto& line : lines) out += Row(line, width);
  out += rule;
  return out;
}

void TerminalMessageDialog::Show(const Text& text, const Text& caption) {
  const bool modal = ::isatty(input_) == 1;
  std::string out = Frame(text, caption);
  if (modal) out += kPrompt;
  // A box nobody can see is no reason to fail the caller.
  if (!WriteAll(output_, out)) return;
  if (modal) WaitForEnter(input_);
}

}  // namespace qm::posix
