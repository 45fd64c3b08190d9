// What the settings-file tests share: a fresh folder per test, whole-file
// reads and writes, environment variables set for one scope, and running a
// piece of code in a child process.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string name = std::filesystem::temp_directory_path() / "qm-settings-XXXXXX";
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets (or with nullopt removes) a variable, and restores it on leaving.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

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
