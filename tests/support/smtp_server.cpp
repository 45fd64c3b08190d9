/*
 * Runs child processes and loopback sockets for the mail tests. SmtpRecorder starts a Python
 * server with its misbehaviour given as command-line flags, and talks to it through files: the
 * server's port comes back in one, received messages and commands in others. SilentServer and
 * UnusedPort need no child, only a socket on a port the kernel picks. ParseMail hands a message to
 * a second script and collects the files it writes. Spawn and Wait lie under every child process
 * here.
 */
#include "support/smtp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program. Passing it to the child hands on the environment
// as it is at that moment.
extern char** environ;

namespace qm::test {
namespace fs = std::filesystem;

namespace {

std::string ScriptPath(const std::string& name) {
  return std::string(QM_SOURCE_DIR) + "/tests/unit/delivery/" + name;
}

// Starts the program; its standard output and error go to outputPath when
// one is given.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& outputPath = "") {
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which outlive the call. The cast only meets the
  // signature of posix_spawnp, which does not change the words.
  for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outputPath.empty()) {
    // The order matters: standard output is opened on the file first, then standard error is made
    // a copy of it. The other way round, errors would go to the parent's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = -1;
  // A name without a slash is looked up in PATH. The error comes back as the result, not in errno.
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Waits again when a signal interrupts the call. A child killed by a signal gives 128 plus its
// number, as in a shell: SIGTERM, 15, gives 143.
int Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Tries one connection and drops it at once, without sending anything.
bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, bool quiet) {
  return Wait(Spawn(argv, quiet ? "/dev/null" : ""));
}

// Prefers the system's interpreter to another python3 that may come earlier in PATH.
std::string Python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

SmtpRecorder::SmtpRecorder(SmtpOptions options) {
  const std::string portFile = folder_.Path("port");
  fs::create_directory(folder_.Path("mail"));
  std::vector<std::string> argv = {Python(),      ScriptPath("smtp_recorder.py"),
                                   "--folder",    folder_.Path("mail"),
                                   "--port-file", portFile};
  // The lists are pointed to, not copied; options is the constructor's own parameter and lasts to
  // its end. Each address gets its own flag, so two refused ones give --refuse a --refuse b.
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"--refuse", &options.refused},
      {"--defer", &options.deferred},
      {"--drop", &options.dropped},
      {"--stall-data", &options.stalled}};
  for (const auto& [flag, addresses] : lists) {
    for (const std::string& address : *addresses) argv.insert(argv.end(), {flag, address});
  }
  if (options.busyAfter > 0) {
    argv.insert(argv.end(), {"--busy-after", std::to_string(options.busyAfter)});
  }
  if (options.smtpUtf8) argv.push_back("--smtputf8");
  if (!options.user.empty()) {
    argv.insert(argv.end(), {"--user", options.user, "--password", options.password});
  }
  if (!options.certificate.empty()) {
    argv.insert(argv.end(),
                {"--starttls-cert", options.certificate, "--starttls-key", options.key});
  }
  pid_ = Spawn(argv, folder_.Path("server.log"));
  // The server writes its port once it accepts connections; Python takes a
  // moment to start, so this waits, but gives up on a server that died.
  for (int tries = 0; tries < 3000 && port_ == 0; ++tries) {
    int status = 0;
    // With WNOHANG the call returns 0 while the server runs and its pid once it has ended. That
    // also reaps the child, so the pid must not be used again.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the SMTP test server ended before it was ready");
    }
    if (fs::exists(portFile)) port_ = std::stoi(ReadFile(portFile));
    // With 3000 tries of 10 ms the wait lasts about 30 seconds at most, apart from the work in
    // between.
    if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port_ == 0 || !Accepts(port_)) throw std::runtime_error("the SMTP test server did not start");
}

// Waiting after the signal leaves no zombie, and makes sure the server has ended before folder_,
// where it writes, is destroyed.
SmtpRecorder::~SmtpRecorder() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    Wait(pid_);
  }
}

std::vector<ReceivedMail> SmtpRecorder::Received() const {
  std::vector<ReceivedMail> mails;
  // Messages are numbered from 1, and the first missing number ends the list. Each has its bytes
  // in an .eml file and its envelope in a .json file beside it.
  for (int n = 1;; ++n) {
    const std::string base = folder_.Path("mail/" + std::to_string(n));
    if (!fs::exists(base + ".eml")) break;
    mails.push_back({ReadFile(base + ".eml"), ReadFile(base + ".json")});
  }
  return mails;
}

std::string SmtpRecorder::Commands() const {
  const std::string path = folder_.Path("mail/commands.log");
  // The log may not exist yet, which reads as no commands.
  return fs::exists(path) ? ReadFile(path) : "";
}

SilentServer::SilentServer() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The steps run in this order and stop at the first failure. The port was left at 0, so bind
  // lets the kernel choose one, and getsockname then reads which.
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd_, 16) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  // The kernel completes the connections; nobody ever answers them.
  port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() { close(fd_); }

std::string HostNameOnLoopback() {
  char name[256] = {};
  // One byte less than the buffer is offered, so the name always ends in a zero.
  if (gethostname(name, sizeof name - 1) != 0 || std::string(name) == "localhost") return "";
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &found) != 0) return "";
  bool onlyLoopback = found != nullptr;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    onlyLoopback =
        onlyLoopback && a->ai_family == AF_INET && v4->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  }
  freeaddrinfo(found);
  return onlyLoopback ? name : "";
}

// Binds to port 0 so that the kernel picks a free port, and reads the number while the socket is
// still open. The socket never listens.
int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The script writes one file per field, and the file names become the keys. All are read into the
// map before the temporary folder goes at the return.
std::map<std::string, std::string> ParseMail(const std::string& raw) {
  TempFolder folder;
  WriteFile(folder.Path("message.eml"), raw);
  const std::string out = folder.Path("parsed");
  fs::create_directory(out);
  if (RunProgram({Python(), ScriptPath("read_mail.py"), folder.Path("message.eml"), out}) != 0) {
    throw std::runtime_error("read_mail.py failed");
  }
  std::map<std::string, std::string> fields;
  for (const std::string& name : FolderEntries(out)) fields[name] = ReadFile(out + "/" + name);
  return fields;
}

std::string FakePdfBytes() {
  std::string bytes = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  // The counter is an int because a char could not reach 256. The run includes a zero byte and a
  // CR and LF that are not a pair.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  // A line with a single dot ends a message in SMTP, and a line starting with "From " separates
  // messages in mbox files, so both show whether the encoding protects them.
  bytes += "\r\n.\r\n..\nFrom here\n";
  bytes += "%%EOF\n";
  return bytes;
}

}  // namespace qm::test
