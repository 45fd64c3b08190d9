// What the settings-file tests share beyond the common test helpers (a
// fresh folder per test, whole-file reads and writes, environment variables
// set for one scope): running a piece of code in a child process, files in
// the forms Windows saves, and things that are no file in a file's place.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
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

// The same, ended by SIGALRM after `seconds`: a body that would block
// forever reports "<child failed>" instead of hanging the test.
inline std::string InChildWithin(unsigned seconds, const std::function<std::string()>& body) {
  return InChild([&] {
    ::alarm(seconds);
    return body();
  });
}

// UTF-16LE with its byte-order mark, as the Registry Editor saves a file.
inline std::string Utf16LeFile(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Things that stand where a settings file should be.
enum class NotAFile { Fifo, Folder, Device, DanglingLink, LinkLoop };

struct NotAFileCase {
  NotAFile kind;
  const char* name;
  const char* described;  // how the refusal names it
};

inline constexpr NotAFileCase kNotAFileCases[] = {
    {NotAFile::Fifo, "a FIFO", "a named pipe (FIFO)"},
    {NotAFile::Folder, "a folder", "a folder"},
    {NotAFile::Device, "a link to /dev/zero", "a character device"},
    {NotAFile::DanglingLink, "a dangling link", "which does not exist"},
    {NotAFile::LinkLoop, "a link loop", "a loop of symbolic links"},
};

inline void MakeNotAFile(NotAFile kind, const std::string& path);

// Runs `check` once for each thing that is no file, made at `name` in a
// folder of its own; afterwards the thing must still be there as it was.
inline void ForEachNotAFile(
    const std::string& name,
    const std::function<void(const NotAFileCase&, const std::string& path)>& check) {
  for (const auto& c : kNotAFileCases) {
    SCOPED_TRACE(c.name);
    test::TempFolder place;
    const std::string path = place.Path(name);
    MakeNotAFile(c.kind, path);
    check(c, path);
    struct stat info {};
    EXPECT_FALSE(::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) << "left as it was";
  }
}

inline void MakeNotAFile(NotAFile kind, const std::string& path) {
  bool made = false;
  switch (kind) {
    case NotAFile::Fifo:
      made = ::mkfifo(path.c_str(), 0644) == 0;
      break;
    case NotAFile::Folder:
      made = ::mkdir(path.c_str(), 0755) == 0;
      break;
    case NotAFile::Device:
      made = ::symlink("/dev/zero", path.c_str()) == 0;
      break;
    case NotAFile::DanglingLink:
      made = ::symlink("nowhere/registry.reg", path.c_str()) == 0;
      break;
    case NotAFile::LinkLoop:
      made = ::symlink(path.c_str(), path.c_str()) == 0;
      break;
  }
  if (!made) throw std::runtime_error("cannot make " + path);
}

}  // namespace qm::testing
