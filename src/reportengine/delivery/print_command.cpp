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

#include "core/error.h"
#include "reportengine/delivery/delivery.h"
#include "reportengine/delivery/delivery_error.h"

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

struct Finished {
  int status = 0;
  std::string output;  // standard output and error together, trimmed
  bool Succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs the words as a command, never through a shell, with standard input
// from /dev/null (the preview's prompt owns the terminal) and its output
// collected. A command that cannot be started is a delivery error naming
// `shown`.
Finished Run(std::vector<std::string> words, const std::vector<std::string>& environment,
             const std::string& shown) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  Pipe output;
  if (!output.Valid()) ThrowDeliveryError(shown + " could not be started: " + std::strerror(errno));
  SpawnActions spawn;
  posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, output.WriteEnd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&spawn.actions, output.WriteEnd(), STDERR_FILENO);
  pid_t pid = 0;
  const int spawnError =
      posix_spawnp(&pid, argv[0], &spawn.actions, nullptr, argv.data(), envp.data());
  output.CloseWrite();
  if (spawnError != 0) {
    ThrowDeliveryError(shown + " could not be started: " + std::strerror(spawnError));
  }
  Finished finished;
  finished.output = TrimmedEnd(DrainPipe(output));
  finished.status = WaitFor(pid);
  return finished;
}

// The CUPS command: it takes the job's title, printer and copies as its
// own options; any other command gets them in its environment.
bool IsLp(const std::string& program) {
  const size_t slash = program.rfind('/');
  return program.substr(slash == std::string::npos ? 0 : slash + 1) == "lp";
}

constexpr const char* kJobVariables[] = {
    "QUILLMOOR_PRINT_TITLE=", "QUILLMOOR_PRINTER=", "QUILLMOOR_COPIES="};

std::string JobTitle(const DeliveryConfig& config, const Document& document) {
  return config.printTitle.empty() ? document.title : config.printTitle;
}

// Our environment with the job's variables as this job has them.
std::vector<std::string> JobEnvironment(const DeliveryConfig& config, const Document& document) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const bool ours = std::any_of(std::begin(kJobVariables), std::end(kJobVariables),
                                  [&](const char* name) { return text.rfind(name, 0) == 0; });
    if (!ours) environment.push_back(text);
  }
  environment.push_back(kJobVariables[0] + JobTitle(config, document));
  if (!config.printer.empty()) environment.push_back(kJobVariables[1] + config.printer);
  if (config.copies > 0) environment.push_back(kJobVariables[2] + std::to_string(config.copies));
  return environment;
}

std::vector<std::string> LpOptions(const DeliveryConfig& config, const Document& document) {
  std::vector<std::string> words = {"-t", JobTitle(config, document)};
  if (!config.printer.empty()) words.insert(words.end(), {"-d", config.printer});
  if (config.copies > 0) words.insert(words.end(), {"-n", std::to_string(config.copies)});
  return words;
}

// lp answers "request id is office-12 (1 file(s))": the request, and the
// queue it went to (the request less its "-number").
std::string RequestOf(const std::string& output) {
  static constexpr char kRequest[] = "request id is ";
  const size_t at = output.find(kRequest);
  if (at == std::string::npos) return "";
  const size_t start = at + sizeof kRequest - 1;
  return output.substr(start, output.find_first_of(" \n", start) - start);
}

std::string QueueOf(const std::string& request) {
  const size_t dash = request.rfind('-');
  return dash == std::string::npos || dash == 0 ? "" : request.substr(0, dash);
}

// What lp printed besides its request id: a warning the user should see.
std::string WithoutRequestLine(const std::string& output) {
  std::string kept;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    if (line.rfind("request id is ", 0) != 0) kept += (kept.empty() ? "" : "\n") + line;
    start = end + 1;
  }
  return kept;
}

// The system's default queue, as lpstat -d names it; "" when it cannot.
std::string DefaultQueue(const std::vector<std::string>& environment) {
  Finished answer;
  try {
    answer = Run({"lpstat", "-d"}, environment, "lpstat");
  } catch (const RunTimeError&) {
    return "";  // no lpstat
  }
  static constexpr char kDefault[] = "system default destination: ";
  const size_t at = answer.output.find(kDefault);
  if (!answer.Succeeded() || at == std::string::npos) return "";
  const size_t start = at + sizeof kDefault - 1;
  return answer.output.substr(start, answer.output.find('\n', start) - start);
}

// lpstat -p's line for a stopped queue ("printer office disabled since
// ... -" and the reason on the next line), or "" when it is not stopped or
// lpstat cannot say.
std::string StoppedState(const std::string& queue, const std::vector<std::string>& environment) {
  Finished answer;
  try {
    answer = Run({"lpstat", "-p", queue}, environment, "lpstat");
  } catch (const RunTimeError&) {
    return "";  // no lpstat: nothing to say either way
  }
  const std::string head = "printer " + queue + " disabled";
  const size_t at = answer.output.find(head);
  if (!answer.Succeeded() || at == std::string::npos) return "";
  std::string state = answer.output.substr(at);
  for (char& c : state) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  while (state.find("  ") != std::string::npos) state.replace(state.find("  "), 2, " ");
  return state;
}

// lpstat's answers are read, so they are asked for untranslated; lp
// itself speaks the user's language.
std::vector<std::string> Untranslated(std::vector<std::string> environment) {
  std::erase_if(environment, [](const std::string& entry) {
    return entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("LC_MESSAGES=", 0) == 0 ||
           entry.rfind("LANG=", 0) == 0 || entry.rfind("LANGUAGE=", 0) == 0;
  });
  environment.push_back("LC_ALL=C");
  return environment;
}

std::string ReportOnLpJob(const DeliveryConfig& config, const Document& document,
                          const std::string& output,
                          const std::vector<std::string>& lpEnvironment) {
  const std::vector<std::string> environment = Untranslated(lpEnvironment);
  const std::string request = RequestOf(output);
  std::string queue = config.printer;
  if (queue.empty()) queue = QueueOf(request);
  if (queue.empty()) queue = DefaultQueue(environment);
  const std::string job = request.empty() ? std::string("the report") : "request " + request;
  const std::string stopped = queue.empty() ? "" : StoppedState(queue, environment);
  if (!stopped.empty()) {
    return "the printer queue " + queue + " is stopped (" + stopped + "): " + job +
           " waits in it and prints only when the queue is started again (cupsenable " + queue +
           "); the report is in " + document.pdfPath;
  }
  return "the report went to the printer" + (queue.empty() ? "" : " " + queue) +
         (request.empty() ? "" : " as request " + request) + " (" + document.pdfPath + ")";
}

}  // namespace

PrintedJob PrintDocument(const DeliveryConfig& config, const Document& document) {
  std::vector<std::string> words = SplitWords(config.printCommand);
  if (words.empty()) ThrowDeliveryError("no print command is configured (QUILLMOOR_PRINT_COMMAND)");
  const std::string shown = "the print command '" + config.printCommand + "'";
  const bool lp = IsLp(words[0]);
  if (lp) {
    const std::vector<std::string> options = LpOptions(config, document);
    words.insert(words.end(), options.begin(), options.end());
  }
  words.push_back(AsArgument(document.pdfPath));
  const std::vector<std::string> environment = JobEnvironment(config, document);
  const Finished printed = Run(words, environment, shown);
  if (!printed.Succeeded()) {
    ThrowDeliveryError(shown + " failed: " + FailureText(printed.status, printed.output));
  }
  // A command that succeeds may still warn.
  PrintedJob job;
  job.warning = lp ? WithoutRequestLine(printed.output) : printed.output;
  job.said = lp ? ReportOnLpJob(config, document, printed.output, environment)
                : "the report went to the printer (" + document.pdfPath + ")";
  return job;
}

}  // namespace qm::reportengine
