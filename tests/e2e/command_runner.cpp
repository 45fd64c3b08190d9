#include "command_runner.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace qm::test {

namespace fs = std::filesystem;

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
  std::string in = "/dev/null";
  if (!input.empty()) {
    in = scratch_.Path() + "/stdin";
    WriteFile(in, input);
  }
  command += " >" + ShellQuote(out) + " 2>" + ShellQuote(err) + " <" + ShellQuote(in);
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

}  // namespace qm::test
