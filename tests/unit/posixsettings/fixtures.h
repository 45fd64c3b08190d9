// What the settings-file tests share beyond the common test helpers (a
// fresh folder per test, whole-file reads and writes, environment variables
// set for one scope): running a piece of code in a child process.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "doubles/scoped_env.h"
#include "doubles/shell_tools.h"
#include "doubles/temp_folder.h"

namespace qm::testing {

// Runs every body at once, each in a child process of its own, and answers
// the texts they returned (or a note of how a child ended otherwise).
inline std::vector<std::string> InChildren(
    const std::vector<std::function<std::string()>>& bodies) {
  struct Child {
    pid_t pid = -1;
    int output = -1;
  };
  std::vector<Child> children;
  for (const auto& body : bodies) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipeFds[0]);
      std::string report;
      try {
        report = body();
      } catch (const std::exception& error) {
        report = std::string("<exception: ") + error.what() + ">";
      }
      const ssize_t ignored = ::write(pipeFds[1], report.data(), report.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    children.push_back({pid, pipeFds[0]});
  }
  std::vector<std::string> reports;
  for (const Child& child : children) {
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(child.output, buffer, sizeof buffer)) > 0;)
      report.append(buffer, static_cast<size_t>(got));
    ::close(child.output);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    reports.push_back(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? report : "<child failed>");
  }
  return reports;
}

inline std::string InChild(const std::function<std::string()>& body) {
  return InChildren({body}).front();
}

}  // namespace qm::testing
