// The mail encoder on any bytes. Base64 decodes back to the bytes; every
// encoding writes lines of at most 76 characters of printable ASCII, each
// ending in CR LF; a header value never starts a header of its own.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "reportengine/delivery/mail_encoding.h"

namespace {

constexpr size_t kLineLimit = 76;

// The lines of `text`, each ended by CR LF; a bare CR or LF fails.
template <typename Line>
void ForEachLine(std::string_view text, Line line) {
  while (!text.empty()) {
    size_t end = text.find("\r\n");
    qm::fuzz::Check(end != std::string_view::npos);
    std::string_view one = text.substr(0, end);
    qm::fuzz::Check(one.find_first_of("\r\n") == std::string_view::npos);
    line(one);
    text.remove_prefix(end + 2);
  }
}

bool Printable(std::string_view line) {
  for (unsigned char c : line) {
    if ((c < 0x20 && c != '\t') || c > 0x7e) return false;
  }
  return true;
}

std::string DecodeBase64(std::string_view text) {
  static constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=' || c == '\r' || c == '\n') continue;
    size_t digit = kDigits.find(c);
    qm::fuzz::Check(digit != std::string_view::npos);
    bits = bits << 6 | static_cast<uint32_t>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>(bits >> count & 0xff);
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace qm::reportengine;

  std::string base64 = EncodeBase64Lines(bytes);
  ForEachLine(base64, [](std::string_view line) { qm::fuzz::Check(line.size() <= kLineLimit); });
  qm::fuzz::Check(DecodeBase64(base64) == bytes);

  ForEachLine(EncodeQuotedPrintable(bytes), [](std::string_view line) {
    qm::fuzz::Check(line.size() <= kLineLimit && Printable(line));
  });

  // A header value's continuation lines start with a blank.
  std::string header = EncodeHeaderText(bytes) + "\r\n";
  bool first = true;
  ForEachLine(header, [&first](std::string_view line) {
    qm::fuzz::Check(Printable(line) &&
                    (first || (!line.empty() && (line[0] == ' ' || line[0] == '\t'))));
    first = false;
  });
  return 0;
}
