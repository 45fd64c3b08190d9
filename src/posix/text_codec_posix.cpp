/*
 * Converts between UTF-16 text and a named code set through iconv, putting "?" where input cannot
 * be converted instead of failing. EncodeText and DecodeText each open a Converter for one call
 * and differ in how they replace bad input and how far they skip. When iconv does not know the
 * code set, they fall back to plain ASCII.
 */
#include "posix/text_codec_posix.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "posix/environment_locale.h"

namespace qm::posix {

namespace {

// The machine's own byte order lets char16_t memory go to iconv as it is, and naming the order
// keeps a byte-order mark out of the output.
const char* const kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // iconv_open reports failure as -1, not null. Run needs an open descriptor, so callers test this
  // first.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts everything; `onBadInput` gets the remaining input when a unit
  // cannot be converted, writes its replacement and answers how many input
  // bytes to skip.
  template <typename Replace>
  std::string Run(const char* input, size_t size, Replace onBadInput) {
    std::string output;
    char buffer[1024];
    auto* in = const_cast<char*>(input);
    size_t inLeft = size;
    while (true) {
      char* out = buffer;
      size_t outLeft = sizeof buffer;
      // With no input left a null pointer makes iconv reset its state. This happens for empty
      // input, and when the last bytes were skipped as bad.
      const size_t result = ::iconv(cd_, inLeft ? &in : nullptr, &inLeft, &out, &outLeft);
      // Taken before the append, whose allocation could change errno.
      const int error = errno;
      output.append(buffer, static_cast<size_t>(out - buffer));
      if (result != static_cast<size_t>(-1)) {
        if (inLeft == 0) {
          // Flush the shift state of stateful code sets.
          out = buffer;
          outLeft = sizeof buffer;
          ::iconv(cd_, nullptr, nullptr, &out, &outLeft);
          output.append(buffer, static_cast<size_t>(out - buffer));
          return output;
        }
        continue;
      }
      // The output buffer is full, not the input bad: iconv has moved `in` and `inLeft` past what
      // it converted, so the next round carries on with an empty buffer.
      if (error == E2BIG) continue;
      // The limit matters for a cut-off last unit: one byte left with a skip of 2 would wrap
      // inLeft around.
      const size_t skip = std::min(inLeft, onBadInput(output, in, inLeft));
      in += skip;
      inLeft -= skip;
    }
  }

 private:
  iconv_t cd_;
};

// Copied byte by byte because the pointer into the input need not be aligned for char16_t.
char16_t UnitAt(const char* bytes) {
  char16_t unit;
  std::memcpy(&unit, bytes, sizeof unit);
  return unit;
}

// Without a converter for the code set, ASCII is the part every code set
// shares.
std::string EncodeAscii(TextView text) {
  std::string out;
  for (char16_t unit : text) out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  return out;
}

Text DecodeAscii(std::string_view bytes) {
  Text out;
  for (char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    out.push_back(value < 0x80 ? static_cast<char16_t>(value) : u'?');
  }
  return out;
}

}  // namespace

std::string EncodeText(TextView text, const std::string& codeSet) {
  Converter converter(codeSet.c_str(), kUtf16);
  if (!converter.ok()) return EncodeAscii(text);
  return converter.Run(
      reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t),
      [](std::string& output, const char* rest, size_t left) -> size_t {
        output.push_back('?');
        // A character outside the basic plane is one "?", not two.
        if (left >= 4 && IsHighSurrogate(UnitAt(rest)) && IsLowSurrogate(UnitAt(rest + 2)))
          return 4;
        return 2;
      });
}

Text DecodeText(std::string_view bytes, const std::string& codeSet) {
  Converter converter(kUtf16, codeSet.c_str());
  if (!converter.ok()) return DecodeAscii(bytes);
  const std::string units =
      converter.Run(bytes.data(), bytes.size(), [](std::string& output, const char*, size_t) {
        // The output here is UTF-16 held as bytes, so the replacement must be a whole two-byte
        // unit. Skipping a single input byte lets decoding resume at the next one.
        const char16_t question = u'?';
        output.append(reinterpret_cast<const char*>(&question), sizeof question);
        return size_t{1};
      });
  Text text(units.size() / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), units.data(), text.size() * sizeof(char16_t));
  return text;
}

std::string EnvironmentCodeSet() {
  const LocaleHandle locale(LC_CTYPE_MASK, EnvironmentLocaleName("LC_CTYPE"));
  // The name belongs to the locale, so it is copied into the returned string while `locale` is
  // still alive.
  return ::nl_langinfo_l(CODESET, locale.get());
}

}  // namespace qm::posix
