/*
 * Lets curl open the connection, with STARTTLS and login, then speaks the rest of SMTP itself over
 * curl_easy_send and curl_easy_recv. Send connects when no connection is up, issues MAIL FROM,
 * RCPT TO and DATA, writes the dot-stuffed message and keeps the connection for the next one.
 * While curl connects, a debug callback records the server's replies, which tell Connect what is
 * offered and help explain a failure. Once a command or its answer is lost, the connection is
 * marked unhealthy and closed, so a later Send starts afresh.
 */
#include "reportengine/delivery/smtp_send.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/error.h"
#include "core/text.h"
#include "reportengine/delivery/delivery_error.h"
#include "reportengine/delivery/mail_message.h"

namespace qm::reportengine {
namespace {

// A reply longer than this is no SMTP server's (RFC 5321 allows 512 bytes
// a line); it is not read on without end.
constexpr size_t kLongestReply = 64 * 1024;
// QUIT is a courtesy: its answer is not waited for long.
constexpr int kQuitWaitMilliseconds = 2000;
// A password file is one short line; anything longer is not one.
constexpr size_t kLongestPasswordFile = 4096;

// ASCII only, whatever the locale. SmtpUrlProblem also applies it to the greeting name after the
// "/", which keeps a second "/" or a "?" out of the URL.
bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

// The length and digit tests come first so that std::stoi can neither throw nor overflow: five
// digits give at most 99999, which the range test then turns down.
bool IsPort(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const int port = std::stoi(std::string(text));
  return port >= 1 && port <= 65535;
}

bool HasSmtpScheme(std::string_view url) {
  return StartsWithNoCase(url, "smtp://") || StartsWithNoCase(url, "smtps://");
}

// What follows "smtp://" or "smtps://".
std::string_view SchemeRest(std::string_view url) {
  return url.substr(StartsWithNoCase(url, "smtp://") ? 7 : 8);
}

// A server URL taken apart: "[v6]" or a name, an optional port, and what
// follows the first "/".
struct ServerUrl {
  // The views point into the URL given to SplitServerUrl, which must outlive them.
  std::string_view authority;
  std::string_view host;  // IPv6 addresses without their brackets
  bool ipv6 = false;
  bool hasPort = false;
  std::string_view port;
  std::string_view path;  // with its leading "/"
};

ServerUrl SplitServerUrl(std::string_view url) {
  ServerUrl parts;
  const std::string_view rest = SchemeRest(url);
  parts.authority = rest.substr(0, rest.find('/'));
  parts.path = rest.substr(parts.authority.size());
  std::string_view hostAndPort = parts.authority;
  size_t portColon = std::string_view::npos;
  if (!hostAndPort.empty() && hostAndPort.front() == '[') {
    const size_t close = hostAndPort.find(']');
    parts.ipv6 = true;
    // In "[::1]" the bracket closes at 4, so the host is the 3 characters from 1. With no "]" the
    // host runs to the end, and SmtpUrlProblem rejects the URL for the missing bracket.
    parts.host = hostAndPort.substr(1, close == std::string_view::npos ? close : close - 1);
    if (close != std::string_view::npos && close + 1 < hostAndPort.size()) portColon = close + 1;
  } else {
    portColon = hostAndPort.find(':');
    parts.host = hostAndPort.substr(0, portColon);
  }
  if (portColon != std::string_view::npos) {
    parts.hasPort = true;
    parts.port = hostAndPort.substr(portColon);
    // "host:" leaves an empty port with hasPort set, which IsPort refuses, so a forgotten number
    // is reported rather than ignored.
    if (parts.port.front() == ':') parts.port.remove_prefix(1);
  }
  return parts;
}

// Traffic to this machine never crosses a network. Only the name
// "localhost" and address literals count: a name such as "127.example.com"
// may point anywhere.
bool IsLoopbackHost(const ServerUrl& server) {
  const std::string host(server.host);
  if (server.ipv6) {
    in6_addr address{};
    return inet_pton(AF_INET6, host.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
  }
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return (ntohl(address.s_addr) >> 24) == 127;
  // The length test makes the prefix match exact; without it "localhost.example.com" would count
  // too.
  return host.size() == 9 && StartsWithNoCase(host, "localhost");
}

// The password, wiped from memory when it goes.
class Secret {
 public:
  // The room is the size ReadPasswordFile resizes to, so the buffer is not reallocated there,
  // which would leave a copy behind that the destructor cannot reach.
  Secret() { value_.reserve(kLongestPasswordFile + 1); }
  ~Secret() {
    // Within its capacity the string never moves, so this reaches every
    // byte it ever held.
    value_.resize(value_.capacity());
    // explicit_bzero, because a compiler may drop a plain memset on memory that is about to be
    // freed.
    explicit_bzero(value_.data(), value_.size());
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  std::string& value() { return value_; }

 private:
  std::string value_;
};

void ReadPasswordFile(const std::string& path, Secret& secret) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ThrowDeliveryError("cannot read the SMTP password file '" + path +
                       "': " + std::strerror(errno));
  }
  std::string& value = secret.value();
  // The one byte beyond the limit tells a full file from one that is too long: 4096 bytes pass,
  // 4097 are refused, and no more than that is read.
  value.resize(kLongestPasswordFile + 1);
  size_t size = 0;
  int readError = 0;
  while (size < value.size()) {
    const ssize_t got = ::read(fd, value.data() + size, value.size() - size);
    if (got > 0) {
      size += static_cast<size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      // Kept aside because close may change errno before the message is built.
      readError = errno;
      break;
    }
  }
  ::close(fd);
  if (readError != 0) {
    ThrowDeliveryError("cannot read the SMTP password file '" + path +
                       "': " + std::strerror(readError));
  }
  if (size > kLongestPasswordFile) {
    ThrowDeliveryError("the SMTP password file '" + path + "' is too long for a password");
  }
  // The line end an editor leaves is not part of the password.
  while (size > 0 && (value[size - 1] == '\n' || value[size - 1] == '\r')) --size;
  // Only line ends were dropped: "abc \r\n" shrinks from 6 bytes to 4 and keeps its blank.
  // Shrinking does not move the string.
  value.resize(size);
}

// Curl's global set-up has to come before the first handle; call_once makes sessions that start
// together on several threads wait for it.
void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Curl's message, with the password cut out should a server ever echo it.
std::string CurlMessage(CURLcode code, const char* errorBuffer, const std::string& password) {
  std::string message = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
  // An empty password would be found at every position. The search goes on behind the stars just
  // put in, so that a password made of stars cannot match its own replacement for ever.
  if (!password.empty()) {
    constexpr std::string_view kHidden = "***";
    for (size_t at = message.find(password); at != std::string::npos;
         at = message.find(password, at + kHidden.size())) {
      message.replace(at, password.size(), kHidden);
    }
  }
  return message;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// A server's text as it may be shown and kept: valid UTF-8 without control
// characters.
std::string Printable(std::string_view text) {
  return WithoutControls(ToUtf8(FromUtf8(text)), ' ');
}

// What the server said while curl opened the connection: its last reply,
// and the lines of its last EHLO reply (after STARTTLS, the one that counts).
// The commands sent are never kept: one of them carries the password.
struct Transcript {
  // Printable text for messages, while ehlo keeps the lines as they came, for Offers to search.
  std::vector<std::string> lastReply;
  std::vector<std::string> ehlo;
  bool inEhlo = false;
  bool heardAnything = false;
};

// Curl passes commands as HEADER_OUT and the server's lines as HEADER_IN. Each command empties
// lastReply, so what it holds at a failure answers the last command sent. A second EHLO, sent
// after STARTTLS, replaces the first one's offers, and a later command such as AUTH ends the
// collecting.
int OnCurlDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* transcript = static_cast<Transcript*>(user);
  const std::string_view text(data, size);
  if (type == CURLINFO_HEADER_OUT) {
    transcript->inEhlo = StartsWithNoCase(text, "EHLO ");
    if (transcript->inEhlo) transcript->ehlo.clear();
    transcript->lastReply.clear();
  } else if (type == CURLINFO_HEADER_IN) {
    // Lets Connect tell a port that stayed silent from a server that spoke and then stalled.
    transcript->heardAnything = true;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string line(text.substr(start, end - start));
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      if (!line.empty()) {
        transcript->lastReply.push_back(Printable(line));
        if (transcript->inEhlo) transcript->ehlo.push_back(line);
      }
      start = end + 1;
    }
  }
  return 0;
}

// "250-AUTH PLAIN LOGIN" offers AUTH.
bool Offers(const std::vector<std::string>& ehlo, std::string_view keyword) {
  // The first line of an EHLO reply is the server's greeting, not an offer, so it is passed over;
  // an empty list must not step past its end.
  return std::any_of(ehlo.begin() + (ehlo.empty() ? 0 : 1), ehlo.end(),
                     [&](const std::string& line) {
                       if (line.size() < 4) return false;
                       const std::string_view rest = std::string_view(line).substr(4);
                       // The keyword must end the line or be followed by a blank or "=":
                       // "AUTH=LOGIN" counts, "AUTHX" does not.
                       return StartsWithNoCase(rest, keyword) &&
                              (rest.size() == keyword.size() || rest[keyword.size()] == ' ' ||
                               rest[keyword.size()] == '=');
                     });
}

// A reply's lines as one text: "550 5.1.1 <a@b>: no such mailbox here".
std::string JoinReply(const std::vector<std::string>& lines) {
  // Lines after the first lose their code: "550-no such mailbox" and "550 ask the postmaster"
  // become "550 no such mailbox ask the postmaster".
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (i == 0) {
      out = line.size() > 3 && line[3] == '-' ? line.substr(0, 3) + " " + line.substr(4) : line;
    } else {
      out += " " + (line.size() > 4 ? line.substr(4) : std::string());
    }
  }
  return out;
}

std::string WholeSeconds(int seconds) {
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// A time measured, e.g. "30.0 s".
std::string Seconds(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f s", seconds);
  return buffer;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Connect reports these as kStopped instead of kUnreachable.
bool IsTlsFailure(CURLcode code) {
  return code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION ||
         code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_CERTPROBLEM ||
         code == CURLE_USE_SSL_FAILED || code == CURLE_SSL_ISSUER_ERROR;
}

struct Reply {
  int code = 0;
  std::string text;  // the whole reply, code included
};

// The message as DATA carries it: lines that start with "." get another,
// every line ends in CR LF, and "." alone ends it.
std::string DotStuffed(std::string_view message) {
  // ".a\nb" becomes "..a\r\nb\r\n.\r\n". Without the doubled dot, a line holding just "." would
  // end the message early and the server would read the rest as commands.
  std::string out;
  out.reserve(message.size() + message.size() / 64 + 8);
  bool lineStart = true;
  for (size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (lineStart && c == '.') out += '.';
    lineStart = false;
    // The CR of a CR LF pair is skipped and its LF writes the line end, so the pair does not
    // become two. A CR or LF on its own still becomes CR LF.
    if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r') {
      out += "\r\n";
      lineStart = true;
    } else {
      out += c;
    }
  }
  // A last line without an end gets one, since the closing "." must stand on its own line. An
  // empty message adds nothing here and goes out as ".\r\n".
  if (!lineStart) out += "\r\n";
  return out + ".\r\n";
}

}  // namespace

std::string SmtpUrlProblem(std::string_view url) {
  if (!HasSmtpScheme(url)) return "it must start with smtp:// or smtps:// and name the server";
  const ServerUrl server = SplitServerUrl(url);
  if (server.authority.find('@') != std::string_view::npos) {
    return "it must not hold a user or password (set QUILLMOOR_SMTP_USER and "
           "QUILLMOOR_SMTP_PASSWORD_FILE instead)";
  }
  // For IPv6 just the characters and the closing bracket are checked here, not whether they form
  // an address.
  const bool hostValid =
      !server.host.empty() &&
      (server.ipv6
           ? server.host.find_first_not_of("0123456789abcdefABCDEF:.") == server.host.npos &&
                 server.authority.find(']') != std::string_view::npos
           : std::all_of(server.host.begin(), server.host.end(), IsHostNameChar));
  if (!hostValid) return "it does not name a server as smtp://host:port";
  if (server.hasPort && !IsPort(server.port)) return "its port is not a number from 1 to 65535";
  // A bare "/" passes, as nothing follows it. The path is either empty or starts with "/", so
  // begin() + 1 stays in range.
  if (!server.path.empty() &&
      !std::all_of(server.path.begin() + 1, server.path.end(), IsHostNameChar)) {
    return "only a host name to greet the server with may follow the server's address";
  }
  return {};
}

// Owns the curl handle, which in turn owns the socket; the socket is kept here for poll and
// shutdown. `healthy` decides whether Close still says QUIT, so it must be cleared as soon as the
// dialogue is out of step.
struct SmtpSession::Connection {
  std::unique_ptr<CURL, CurlDeleter> curl;
  curl_socket_t socket = CURL_SOCKET_BAD;
  std::string received;  // read but not yet taken as a reply
  bool smtpUtf8 = false;
  bool healthy = true;
  int timeoutMilliseconds = 0;
  // Left empty by ReadLine when the time ran out, which is how ReadReply tells a time-out from a
  // broken connection.
  std::string failure;  // why the last read or write failed

  // Waits for the socket to be ready; false when the time is up.
  bool WaitFor(short events, std::chrono::steady_clock::time_point deadline) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Less than a whole millisecond left is cut to 0 and counts as time up.
    if (left.count() <= 0) return false;
    pollfd ready{socket, events, 0};
    int got = 0;
    do {
      got = ::poll(&ready, 1, static_cast<int>(left.count()));
    } while (got < 0 && errno == EINTR);
    // poll also answers above 0 for an error or a hang-up; the caller's next send or receive then
    // meets it and words the failure.
    return got > 0;
  }

  // Writes it all; a server that takes nothing for the time out counts as
  // gone, however long a large message takes as a whole.
  bool Write(std::string_view bytes) {
    const auto patience = std::chrono::milliseconds(timeoutMilliseconds);
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!bytes.empty()) {
      size_t sent = 0;
      const CURLcode code = curl_easy_send(curl.get(), bytes.data(), bytes.size(), &sent);
      if (code == CURLE_AGAIN) {
        if (!WaitFor(POLLOUT, deadline)) {
          failure = "the server took nothing for " + WholeSeconds(timeoutMilliseconds / 1000);
          return false;
        }
        continue;
      }
      if (code != CURLE_OK) {
        failure = std::string("the connection broke: ") + curl_easy_strerror(code);
        return false;
      }
      // Curl may take just a part of the bytes, so the rest goes round again.
      bytes.remove_prefix(sent);
      deadline = std::chrono::steady_clock::now() + patience;
    }
    return true;
  }

  // The next line, without its line end; false when none came in time.
  bool ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      // One read can bring several lines, so the buffer is searched before the socket is read;
      // what follows the line stays for the next call.
      if (const size_t end = received.find('\n'); end != std::string::npos) {
        line = received.substr(0, end);
        received.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      char buffer[4096];
      size_t got = 0;
      // Reading comes before waiting: with TLS, curl may already hold decrypted bytes that poll on
      // the socket would not show.
      const CURLcode code = curl_easy_recv(curl.get(), buffer, sizeof buffer, &got);
      if (code == CURLE_AGAIN) {
        if (!WaitFor(POLLIN, deadline)) return false;
        continue;
      }
      if (code != CURLE_OK) {
        failure = std::string("the connection broke: ") + curl_easy_strerror(code);
        return false;
      }
      // No bytes without an error means that the server ended the connection in an orderly way.
      if (got == 0) {
        failure = "the server closed the connection";
        return false;
      }
      received.append(buffer, got);
      // Bounds a line that never ends; ReadReply bounds the number of lines.
      if (received.size() > kLongestReply) {
        failure = "the server's answer is far too long for SMTP";
        return false;
      }
    }
  }

  // One whole reply; false with `failure` set when none came.
  bool ReadReply(Reply& reply, const std::string& after, int waitMilliseconds) {
    // One deadline covers the whole reply, so a server sending a line now and then cannot stretch
    // the wait.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(waitMilliseconds);
    std::vector<std::string> lines;
    for (;;) {
      std::string line;
      // Cleared before each line, or an older text would make a time-out look like a broken
      // connection.
      failure.clear();
      if (!ReadLine(line, deadline)) {
        if (failure.empty()) {
          failure = "the server did not answer " + after + " within " +
                    WholeSeconds(waitMilliseconds / 1000) + " (waited " +
                    Seconds(SecondsSince(start)) + ")";
        } else {
          failure += " after " + after;
        }
        return false;
      }
      // "250", "250 ok" and "250-more" pass. This also guarantees the three digits that std::stoi
      // needs below.
      const bool wellFormed = line.size() >= 3 &&
                              std::isdigit(static_cast<unsigned char>(line[0])) &&
                              std::isdigit(static_cast<unsigned char>(line[1])) &&
                              std::isdigit(static_cast<unsigned char>(line[2])) &&
                              (line.size() == 3 || line[3] == ' ' || line[3] == '-');
      if (!wellFormed) {
        failure = "the server's answer to " + after +
                  " is not SMTP: " + QuotedForDisplay(line.substr(0, 200));
        return false;
      }
      lines.push_back(Printable(line));
      // A dash after the code announces another line; a blank or nothing ends the reply.
      if (line.size() == 3 || line[3] == ' ') break;
      // 64 KiB at 512 bytes a line is 128 lines, so the reply is given up at the 129th that
      // announces yet another. The limit in ReadLine cannot see this, as each line taken leaves
      // the buffer.
      if (lines.size() * 512 > kLongestReply) {
        failure = "the server's answer to " + after + " is far too long for SMTP";
        return false;
      }
    }
    reply.code = std::stoi(lines.front().substr(0, 3));
    reply.text = JoinReply(lines);
    return true;
  }

  // The command goes out as given, so the caller must keep line ends out of it. True means that a
  // reply came, not that it was a good one: callers check its code.
  bool Command(const std::string& command, Reply& reply, const std::string& name) {
    failure.clear();
    return Write(command + "\r\n") && ReadReply(reply, name, timeoutMilliseconds);
  }
};

SmtpSession::SmtpSession(const DeliveryConfig& config) : config_(config) {}

SmtpSession::~SmtpSession() { Close(); }

void SmtpSession::Close() {
  // May be called again or without a connection. What the server answers to QUIT, if anything,
  // changes nothing.
  if (!connection_) return;
  if (connection_->healthy) {
    Reply reply;
    if (connection_->Write("QUIT\r\n")) {
      connection_->ReadReply(reply, "QUIT",
                             std::min(kQuitWaitMilliseconds, connection_->timeoutMilliseconds));
    }
  }
  // Curl closes the socket; shut first, nothing it might still try to say
  // can wait on a server that is gone.
  if (connection_->socket != CURL_SOCKET_BAD) ::shutdown(connection_->socket, SHUT_RDWR);
  connection_.reset();
}

// Settings are checked before anything touches the network, and a bad one gives kStopped.
// connection_ stays set only on success; on the other ways out it is empty.
SmtpOutcome SmtpSession::Connect() {
  if (const std::string problem = SmtpUrlProblem(config_.smtpUrl); !problem.empty()) {
    return {SmtpOutcome::kStopped,
            "the SMTP server setting QUILLMOOR_SMTP_URL is not usable: " + problem};
  }
  if (config_.smtpUser.empty() && !config_.smtpPasswordFile.empty()) {
    return {SmtpOutcome::kStopped,
            "QUILLMOOR_SMTP_PASSWORD_FILE is set but QUILLMOOR_SMTP_USER is not"};
  }
  const bool login = !config_.smtpUser.empty();
  Secret password;
  if (login && !config_.smtpPasswordFile.empty()) {
    try {
      ReadPasswordFile(config_.smtpPasswordFile, password);
    } catch (const RunTimeError& failure) {
      return {SmtpOutcome::kStopped, ToUtf8(failure.Description())};
    }
  }

  InitialiseCurlOnce();
  auto connection = std::make_unique<Connection>();
  connection->curl.reset(curl_easy_init());
  if (!connection->curl) {
    return {SmtpOutcome::kStopped, "cannot start sending e-mail (curl could not be initialised)"};
  }
  CURL* curl = connection->curl.get();
  connection->timeoutMilliseconds = config_.smtpTimeoutSeconds * 1000;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Transcript transcript;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_URL, config_.smtpUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Curl stops after greeting, EHLO, STARTTLS and login, and leaves the open connection to
  // curl_easy_send and curl_easy_recv.
  curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  // Keeps curl from using signals for its time-outs, which would not suit a process with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(config_.smtpTimeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                   static_cast<long>(config_.smtpTimeoutSeconds));
  // Without this curl does not call the debug function, and the transcript would stay empty.
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnCurlDebug);
  curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &transcript);
  if (!config_.smtpCaFile.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, config_.smtpCaFile.c_str());
  const bool smtps = StartsWithNoCase(config_.smtpUrl, "smtps://");
  // STARTTLS whenever the server offers it; required when asked for, and
  // when a password would otherwise cross the network in clear text.
  const bool tlsRequired = !smtps && (config_.smtpRequireTls ||
                                      (login && !IsLoopbackHost(SplitServerUrl(config_.smtpUrl))));
  curl_easy_setopt(
      curl, CURLOPT_USE_SSL,
      tlsRequired ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_TRY));
  if (login) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, config_.smtpUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.value().c_str());
  }

  const auto start = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(curl);
  // Curl keeps its own copy of the password no longer than needed.
  if (login) curl_easy_setopt(curl, CURLOPT_PASSWORD, "");
  const std::string server = "the SMTP server " + config_.smtpUrl;
  if (code != CURLE_OK) {
    std::string reason;
    SmtpOutcome::Kind kind = SmtpOutcome::kUnreachable;
    if (code == CURLE_OPERATION_TIMEDOUT) {
      reason = server + " did not answer within " + WholeSeconds(config_.smtpTimeoutSeconds) +
               " (waited " + Seconds(SecondsSince(start)) + ")";
      if (!smtps && !transcript.heardAnything) {
        reason += "; if that port speaks TLS from the start (usually 465), use smtps://";
      }
    } else {
      reason = server + ": " + CurlMessage(code, errorBuffer, password.value());
      if (!transcript.lastReply.empty()) reason += " (" + JoinReply(transcript.lastReply) + ")";
      if (IsTlsFailure(code) || code == CURLE_LOGIN_DENIED) kind = SmtpOutcome::kStopped;
      // OpenSSL's words for an answer that is not TLS, as when a plain SMTP greeting arrives.
      if (smtps && reason.find("wrong version number") != std::string::npos) {
        reason +=
            "; that port does not speak TLS from the start: for STARTTLS (usually 587 or "
            "25) use smtp://";
      }
      if (code == CURLE_USE_SSL_FAILED) {
        reason += login ? "; the server offers no STARTTLS, and the password is not sent in clear"
                        : "; the server offers no STARTTLS, and QUILLMOOR_SMTP_REQUIRE_TLS is set";
      }
    }
    // A 5xx reply, such as 535 to a login, is permanent whatever code curl gave; after a 4xx the
    // kind chosen above stands.
    if (!transcript.lastReply.empty() && transcript.lastReply.front()[0] == '5') {
      kind = SmtpOutcome::kStopped;
    }
    if (connection->curl) {
      curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &connection->socket);
      // The connection is handed over just so that Close can shut the socket; unhealthy, it gets
      // no QUIT.
      connection->healthy = false;
      connection_ = std::move(connection);
      Close();
    }
    return {kind, reason};
  }
  // The transcript lives on this call's stack while the handle lives on, so curl must stop writing
  // to it before Connect returns.
  curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, nullptr);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &connection->socket);
  connection->smtpUtf8 = Offers(transcript.ehlo, "SMTPUTF8");
  connection_ = std::move(connection);
  // Curl can report success without having logged in when the server offers no AUTH, so the offer
  // is checked here. The dialogue is still in step, and Close says QUIT.
  if (login && !Offers(transcript.ehlo, "AUTH")) {
    Close();
    return {SmtpOutcome::kStopped,
            server +
                " offers no login, but QUILLMOOR_SMTP_USER asks for one: nothing is sent "
                "without it"};
  }
  return {};
}

SmtpOutcome SmtpSession::Send(const std::string& recipient, std::string_view message) {
  // Both go into SMTP commands as they stand.
  if (!IsPlainAddress(recipient) || !IsPlainAddress(config_.mailFrom)) {
    return {SmtpOutcome::kRefused, "cannot send from " + QuotedForDisplay(config_.mailFrom) +
                                       " to " + QuotedForDisplay(recipient) +
                                       ": not plain e-mail addresses"};
  }
  if (!connection_) {
    // From Connect, kSent means just that the session is ready for a message.
    if (SmtpOutcome connected = Connect(); connected.kind != SmtpOutcome::kSent) return connected;
  }
  Connection& connection = *connection_;
  const bool utf8 = !IsAscii(recipient) || !IsAscii(config_.mailFrom);
  // Nothing has been sent for this message yet, so the connection stays usable for the next
  // recipient.
  if (utf8 && !connection.smtpUtf8) {
    return {SmtpOutcome::kRefused,
            "the server does not offer SMTPUTF8, which an address that is not ASCII needs"};
  }

  // Each step: its command, the name it goes by, what the server refused.
  const std::string stuffed = DotStuffed(message);
  struct Step {
    std::string command;
    const char* name;
    const char* refused;
    int expected;  // the reply's first digit that lets the transaction go on
  };
  // DATA is answered with 354, "go on", hence 3; the other two need a 2xx such as 250.
  const Step steps[] = {
      {"MAIL FROM:<" + config_.mailFrom + ">" + (utf8 ? " SMTPUTF8" : ""), "MAIL FROM",
       "the sender", 2},
      {"RCPT TO:<" + recipient + ">", "RCPT TO", "the recipient", 2},
      {"DATA", "DATA", "the message", 3},
  };
  Reply reply;
  for (const Step& step : steps) {
    if (!connection.Command(step.command, reply, step.name)) {
      // Without a reply it is unknown where the server stands, so the connection cannot be used
      // for another message.
      connection.healthy = false;
      // Copied first, because Close destroys the connection that `failure` belongs to.
      const std::string failure = connection.failure;
      Close();
      return {SmtpOutcome::kBroken, failure};
    }
    if (reply.code / 100 != step.expected) {
      const std::string reason =
          "the server refused " + std::string(step.refused) + ": " + reply.text;
      // The code and reason are taken out before RSET, which writes its own answer into `reply`.
      const int code = reply.code;
      // 421: the server is closing the connection. Otherwise RSET keeps it
      // for the next message.
      const bool kept =
          code != 421 && connection.Command("RSET", reply, "RSET") && reply.code / 100 == 2;
      if (!kept) {
        // Command clears `failure` first, so an empty one here means that RSET was answered,
        // though not with 2xx, and QUIT can still be said. After 421, or with no answer, it is
        // left out.
        connection.healthy = code != 421 && connection.failure.empty();
        Close();
      }
      // 550 gives kRefused and 451 kDeferred; 421 counts as deferred too.
      return {code / 100 == 5 ? SmtpOutcome::kRefused : SmtpOutcome::kDeferred, reason};
    }
  }
  // When this fails, part of the text, and so its closing line, was not handed over; the outcome
  // therefore does not say that the message may have arrived.
  if (!connection.Write(stuffed)) {
    connection.healthy = false;
    const std::string failure = connection.failure;
    Close();
    return {SmtpOutcome::kBroken, failure};
  }
  if (!connection.ReadReply(reply, "the message's end", connection.timeoutMilliseconds)) {
    connection.healthy = false;
    const std::string failure = connection.failure;
    Close();
    // The whole message went out: the server may have taken it.
    return {SmtpOutcome::kBroken, failure + "; the message may have arrived all the same", true};
  }
  // The transaction is over once the server has answered the message, so no RSET is needed and,
  // except after 421, the connection stays open for the next one.
  if (reply.code / 100 != 2) {
    if (reply.code == 421) {
      connection.healthy = false;
      Close();
    }
    return {reply.code / 100 == 5 ? SmtpOutcome::kRefused : SmtpOutcome::kDeferred,
            "the server refused the message: " + reply.text};
  }
  return {};
}

}  // namespace qm::reportengine
