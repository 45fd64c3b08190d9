#include "reportengine/smtp_send.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "reportengine/delivery_error.h"
#include "reportengine/mail_message.h"

namespace qm::reportengine {
namespace {

constexpr long kConnectTimeoutSeconds = 30;
// A server that takes nothing for this long is taken as gone.
constexpr long kStalledSeconds = 60;
// A password file is one short line; anything longer is not one.
constexpr size_t kLongestPasswordFile = 4096;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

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
    parts.host = hostAndPort.substr(1, close == std::string_view::npos ? close : close - 1);
    if (close != std::string_view::npos && close + 1 < hostAndPort.size()) portColon = close + 1;
  } else {
    portColon = hostAndPort.find(':');
    parts.host = hostAndPort.substr(0, portColon);
  }
  if (portColon != std::string_view::npos) {
    parts.hasPort = true;
    parts.port = hostAndPort.substr(portColon);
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
  return host.size() == 9 && StartsWithNoCase(host, "localhost");
}

// The password, wiped from memory when it goes.
class Secret {
 public:
  Secret() { value_.reserve(kLongestPasswordFile + 1); }
  ~Secret() {
    // Within its capacity the string never moves, so this reaches every
    // byte it ever held.
    value_.resize(value_.capacity());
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
  value.resize(size);
}

void InitialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Upload {
  std::string_view rest;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, upload->rest.size());
  std::memcpy(buffer, upload->rest.data(), n);
  upload->rest.remove_prefix(n);
  return n;
}

// Curl's message, with the password cut out should a server ever echo it.
std::string CurlMessage(CURLcode code, const char* errorBuffer, const std::string& password) {
  std::string message = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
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
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void SetTransport(CURL* curl, const DeliveryConfig& config, bool login) {
  curl_easy_setopt(curl, CURLOPT_URL, config.smtpUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
  // STARTTLS whenever the server offers it; required when a password would
  // otherwise cross the network in clear text.
  const bool tlsRequired = login && !StartsWithNoCase(config.smtpUrl, "smtps://") &&
                           !IsLoopbackHost(SplitServerUrl(config.smtpUrl));
  curl_easy_setopt(
      curl, CURLOPT_USE_SSL,
      tlsRequired ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_TRY));
}

void SetUpload(CURL* curl, Upload& upload) {
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.rest.size()));
}

}  // namespace

std::string SmtpUrlProblem(std::string_view url) {
  if (!HasSmtpScheme(url)) return "it must start with smtp:// or smtps:// and name the server";
  const ServerUrl server = SplitServerUrl(url);
  if (server.authority.find('@') != std::string_view::npos) {
    return "it must not hold a user or password (set QUILLMOOR_SMTP_USER and "
           "QUILLMOOR_SMTP_PASSWORD_FILE instead)";
  }
  const bool hostValid =
      !server.host.empty() &&
      (server.ipv6
           ? server.host.find_first_not_of("0123456789abcdefABCDEF:.") == server.host.npos &&
                 server.authority.find(']') != std::string_view::npos
           : std::all_of(server.host.begin(), server.host.end(), IsHostNameChar));
  if (!hostValid) return "it does not name a server as smtp://host:port";
  if (server.hasPort && !IsPort(server.port)) return "its port is not a number from 1 to 65535";
  if (!server.path.empty() &&
      !std::all_of(server.path.begin() + 1, server.path.end(), IsHostNameChar)) {
    return "only a host name to greet the server with may follow the server's address";
  }
  return {};
}

void SendOverSmtp(const DeliveryConfig& config, const std::string& recipient,
                  std::string_view message) {
  if (const std::string problem = SmtpUrlProblem(config.smtpUrl); !problem.empty()) {
    ThrowDeliveryError("the SMTP server setting QUILLMOOR_SMTP_URL is not usable: " + problem);
  }
  // Both go into SMTP commands as they stand.
  if (!IsPlainAddress(recipient) || !IsPlainAddress(config.mailFrom)) {
    ThrowDeliveryError("cannot send from " + QuotedForDisplay(config.mailFrom) + " to " +
                       QuotedForDisplay(recipient) + ": not plain e-mail addresses");
  }
  if (config.smtpUser.empty() && !config.smtpPasswordFile.empty()) {
    ThrowDeliveryError("QUILLMOOR_SMTP_PASSWORD_FILE is set but QUILLMOOR_SMTP_USER is not");
  }
  const bool login = !config.smtpUser.empty();
  Secret password;
  if (login && !config.smtpPasswordFile.empty()) {
    ReadPasswordFile(config.smtpPasswordFile, password);
  }

  InitialiseCurlOnce();
  const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) ThrowDeliveryError("cannot start sending e-mail (curl could not be initialised)");
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  SetTransport(curl.get(), config, login);
  if (login) {
    curl_easy_setopt(curl.get(), CURLOPT_USERNAME, config.smtpUser.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PASSWORD, password.value().c_str());
  }
  const std::unique_ptr<curl_slist, SlistDeleter> recipients(
      curl_slist_append(nullptr, recipient.c_str()));
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_FROM, config.mailFrom.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_MAIL_RCPT, recipients.get());
  Upload upload{message};
  SetUpload(curl.get(), upload);

  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    ThrowDeliveryError("cannot send the message to " + recipient + " through " + config.smtpUrl +
                       ": " + CurlMessage(code, errorBuffer, password.value()));
  }
}

}  // namespace qm::reportengine
