#include "command_runner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

extern char** environ;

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

std::string CommandRunner::Command(const std::vector<std::string>& args) const {
  std::string command = "cd " + ShellQuote(scratch_.Path()) + " && exec env";
  for (const auto& [name, value] : env) command += " " + ShellQuote(name + "=" + value);
  command += " " + ShellQuote(QM_QUILLMOOR);
  for (const auto& arg : args) command += " " + ShellQuote(arg);
  return command;
}

Outcome CommandRunner::Run(const std::vector<std::string>& args) const {
  return Wait(Start(args, "run"));
}

Started CommandRunner::Start(const std::vector<std::string>& args, const std::string& tag) const {
  Started run;
  run.out = scratch_.Path() + "/" + tag + ".out";
  run.err = scratch_.Path() + "/" + tag + ".err";
  std::string in = "/dev/null";
  if (!input.empty()) {
    in = scratch_.Path() + "/" + tag + ".in";
    WriteFile(in, input);
  }
  const std::string command = Command(args) + " >" + ShellQuote(run.out) + " 2>" +
                              ShellQuote(run.err) + " <" + ShellQuote(in);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  if (posix_spawn(&run.pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    run.pid = -1;
  return run;
}

Outcome CommandRunner::Wait(const Started& run) const {
  Outcome outcome;
  int status = 0;
  if (run.pid > 0) {
    while (waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  }
  outcome.out = ReadFile(run.out);
  outcome.err = ReadFile(run.err);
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
