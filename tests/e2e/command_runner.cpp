#include "command_runner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qm::test {

namespace fs = std::filesystem;

std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

CommandRunner::CommandRunner(bool exampleDatabase) {
  const std::string example = QM_EXAMPLE_DIR;
  fs::copy_file(example + "/Expenses.rdn", app_.Path() + "/Expenses.rdn");
  fs::copy_file(example + "/reportlogo.bmp", app_.Path() + "/reportlogo.bmp");
  if (exampleDatabase) fs::copy_file(example + "/property.mdb", app_.Path() + "/property.mdb");
  env["QUILLMOOR_MACHINE_SETTINGS"] = scratch_.Path() + "/machine.reg";
  env["QUILLMOOR_USER_SETTINGS"] = scratch_.Path() + "/user.ini";
  env["QUILLMOOR_OUTPUT_DIR"] = output_.Path();
  env["LC_ALL"] = "en_US.UTF-8";
}

Outcome CommandRunner::Run(const std::vector<std::string>& args) const {
  std::string command = "cd " + ShellQuote(scratch_.Path()) + " && env";
  for (const auto& [name, value] : env) command += " " + ShellQuote(name + "=" + value);
  command += " " + ShellQuote(QM_QUILLMOOR);
  for (const auto& arg : args) command += " " + ShellQuote(arg);
  const std::string out = scratch_.Path() + "/stdout", err = scratch_.Path() + "/stderr";
  command += " >" + ShellQuote(out) + " 2>" + ShellQuote(err) + " </dev/null";
  const int status = std::system(command.c_str());
  Outcome outcome;
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = ReadFile(out);
  outcome.err = ReadFile(err);
  return outcome;
}

std::vector<std::string> CommandRunner::Files(const std::string& folder,
                                              const std::string& suffix) const {
  std::vector<std::string> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string path = entry.path().string();
    if (path.size() >= suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
      files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

namespace {
std::string Capture(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
  }
  return text;
}
}  // namespace

std::string CommandRunner::PdfText(const std::string& pdf) {
  return Capture("pdftotext -layout " + ShellQuote(pdf) + " - 2>/dev/null");
}

int CommandRunner::PdfPages(const std::string& pdf) {
  const std::string info = Capture("pdfinfo " + ShellQuote(pdf) + " 2>/dev/null");
  const auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

}  // namespace qm::test
