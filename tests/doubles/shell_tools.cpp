#include "doubles/shell_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qm::test {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string WriteFile(const std::string& path, std::string_view bytes, bool executable) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (executable) chmod(path.c_str(), 0755);
  return path;
}

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string CaptureOutput(const std::string& command) { return RunCommand(command).output; }

std::string ToolOutput(const std::string& command) {
  CommandResult result = RunCommand(command);
  EXPECT_EQ(result.exitCode, 0) << command;
  return result.output;
}

std::string PdfText(const std::string& pdf, bool layout) {
  return ToolOutput(std::string("pdftotext -enc UTF-8 ") + (layout ? "-layout " : "") +
                    ShellQuote(pdf) + " -");
}

std::vector<std::string> PdfPageTexts(const std::string& pdf, bool layout) {
  const std::string text = PdfText(pdf, layout);
  std::vector<std::string> pages;
  size_t start = 0;
  for (size_t feed; (feed = text.find('\f', start)) != std::string::npos; start = feed + 1) {
    pages.push_back(text.substr(start, feed - start));
  }
  return pages;
}

int PdfPages(const std::string& pdf) {
  const std::string info = ToolOutput("pdfinfo " + ShellQuote(pdf));
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

std::string PdfOutline(const std::string& pdf) {
  return ToolOutput(
      "/usr/bin/python3 -c 'import sys, pypdf\n"
      "r = pypdf.PdfReader(sys.argv[1])\n"
      "print(r.trailer[\"/Root\"].get(\"/PageMode\", \"\"))\n"
      "for o in r.outline: print(o.title, \"->\", r.get_destination_page_number(o) + 1)' " +
      ShellQuote(pdf) + " 2>/dev/null");
}

}  // namespace qm::test
