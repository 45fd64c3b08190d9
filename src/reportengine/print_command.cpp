// Printing hands the PDF to the configured command, run directly and never
// through a shell, so that neither the file's path nor anything in the
// report can change what runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "reportengine/delivery.h"
#include "reportengine/delivery_error.h"

extern char** environ;

namespace qm::reportengine {
namespace {

// Enough of a failing command's complaint to show the user.
constexpr size_t kLongestMessage = 4096;

std::vector<std::string> SplitWords(const std::string& command) {
  std::vector<std::string> words;
  size_t start = command.find_first_not_of(" \t");
  while (start != std::string::npos) {
    const size_t end = command.find_first_of(" \t", start);
    words.push_back(command.substr(start, end - start));
    start = command.find_first_not_of(" \t", end);
  }
  return words;
}

// A file whose name starts with "-" would be read as an option.
std::string AsArgument(const std::string& path) {
  return !path.empty() && path.front() == '-' ? "./" + path : path;
}

std::string TrimmedEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool Valid() const { return fds_[0] >= 0; }
  int ReadEnd() const { return fds_[0]; }
  int WriteEnd() const { return fds_[1]; }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

// Everything the child writes until it closes its end; only the first part
// is kept, the rest is read and dropped so that the child never blocks.
std::string DrainPipe(Pipe& pipe) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipe.ReadEnd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    const size_t room = kLongestMessage - std::min(text.size(), kLongestMessage);
    text.append(buffer, std::min(room, static_cast<size_t>(got)));
  }
  return text;
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string FailureText(int status, const std::string& complaint) {
  if (!complaint.empty()) return complaint;
  if (WIFSIGNALED(status)) return "it was ended by signal " + std::to_string(WTERMSIG(status));
  return "it ended with exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

void PrintDocument(const DeliveryConfig& config, const Document& document) {
  std::vector<std::string> words = SplitWords(config.printCommand);
  if (words.empty()) ThrowDeliveryError("no print command is configured (QUILLMOOR_PRINT_COMMAND)");
  const std::string shown = "the print command '" + config.printCommand + "'";
  words.push_back(AsArgument(document.pdfPath));
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Pipe errors;
  if (!errors.Valid()) ThrowDeliveryError(shown + " could not be started: " + std::strerror(errno));
  SpawnActions spawn;
  // The command must not read the terminal: the preview's prompt owns it.
  posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, errors.WriteEnd(), STDERR_FILENO);
  pid_t pid = 0;
  const int spawnError = posix_spawnp(&pid, argv[0], &spawn.actions, nullptr, argv.data(), environ);
  errors.CloseWrite();
  if (spawnError != 0) {
    ThrowDeliveryError(shown + " could not be started: " + std::strerror(spawnError));
  }
  const std::string complaint = TrimmedEnd(DrainPipe(errors));
  const int status = WaitFor(pid);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ThrowDeliveryError(shown + " failed: " + FailureText(status, complaint));
  }
  // A command that succeeds may still warn; the user should see it.
  if (!complaint.empty()) std::fprintf(stderr, "%s\n", complaint.c_str());
}

}  // namespace qm::reportengine
