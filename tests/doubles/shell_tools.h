// Files read and written whole, and commands run through the shell: the
// command-line PDF tools in particular, which read back what was rendered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm::test {

// The file's bytes; "" for a file that cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file's content (executable for its owner when asked) and
// answers `path`, so that a test can name and fill a file in one step.
std::string WriteFile(const std::string& path, std::string_view bytes, bool executable = false);

// The word in single quotes for /bin/sh, whatever characters it holds.
std::string ShellQuote(const std::string& word);

struct CommandResult {
  int exitCode = -1;   // -1 when the command could not run or was killed
  std::string output;  // its standard output only
};
CommandResult RunCommand(const std::string& command);
// The command's whole standard output, however it ended.
std::string CaptureOutput(const std::string& command);
// The standard output of a command that is to succeed; the test fails when
// it does not.
std::string ToolOutput(const std::string& command);

// The PDF's text as UTF-8, pages separated by form feeds; `layout` keeps
// the physical layout. The test fails when pdftotext cannot read the file.
std::string PdfText(const std::string& pdf, bool layout = true);
// The same, one text per page.
std::vector<std::string> PdfPageTexts(const std::string& pdf, bool layout = true);
// The page count pdfinfo finds, -1 when it finds none; the test fails when
// pdfinfo cannot read the file.
int PdfPages(const std::string& pdf);
// The PDF's page mode and outline as pypdf (Debian's python3-pypdf) reads
// them: the mode ("" when none) on the first line, then one line per
// entry, "TITLE -> PAGE" with pages from 1. The test fails when it cannot.
std::string PdfOutline(const std::string& pdf);

}  // namespace qm::test
