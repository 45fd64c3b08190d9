/*
 * Turns a settings file's bytes into lines and lines back into bytes, with UTF-8 as the working
 * form whenever a byte-order mark names the encoding. SplitText picks the encoding by the mark,
 * decodes, splits and then checks each line; JoinText reverses this from the encoding and line
 * ends kept in TextLines. NextUtf8 and DecodeUtf16Le do the strict decoding beneath both the
 * checks and the public conversions.
 */
#include "posix/settings_text.h"

#include <cstdint>
#include <cstdio>

namespace qm::posix {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

// Writes one to four bytes: the lead byte tells the length and holds the top bits, and each
// following byte carries six more. U+20AC, for example, becomes E2 82 AC. The caller passes a
// valid code point, since nothing is checked here.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The code point at text[pos], advancing pos; nullopt for a malformed,
// overlong or surrogate sequence.
std::optional<uint32_t> NextUtf8(std::string_view text, size_t& pos) {
  // The caller must keep pos inside the text. On failure pos stays where it was, at the start of
  // the bad sequence.
  const auto lead = static_cast<unsigned char>(text[pos]);
  size_t extra = 0;
  uint32_t code = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, code = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  // The last continuation byte sits at pos + extra and must exist before the loop reads it.
  if (pos + extra >= text.size()) return std::nullopt;
  for (size_t i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  // `least` catches overlong forms: C0 80 decodes to 0, which is below the 0x80 that a two-byte
  // sequence must reach.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  pos += extra + 1;
  return code;
}

// Decodes into `out`; answers npos, or the offset of the first unit that is
// not text (a lone surrogate, or a last byte with no partner).
size_t DecodeUtf16Le(std::string_view units, std::string& out) {
  out.reserve(units.size());
  const auto unitAt = [&](size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(units[i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(units[i + 1])) << 8;
  };
  for (size_t i = 0; i < units.size(); i += 2) {
    // An odd size leaves one byte at the end, and unitAt would read past it.
    if (i + 1 >= units.size()) return i;
    uint32_t code = unitAt(i);
    if (code >= 0xDC00 && code <= 0xDFFF) return i;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (i + 3 >= units.size()) return i;
      const uint32_t low = unitAt(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return i;
      // Each surrogate carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
      // 0x200 = 0x1F600. The extra step of i skips the low half.
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, code);
  }
  return std::string_view::npos;
}

// Why the line is not text, or empty when it is.
std::string NotText(std::string_view line, bool mustBeUtf8) {
  for (char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    // The byte values are tested before UTF-8 because a NUL or control character is valid UTF-8
    // and would pass that test. A carriage return inside a line is refused here too, as SplitLines
    // takes off just one at the end.
    if (byte == 0) return "expected text, found a NUL byte";
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
      return "expected text, found the control character " + std::to_string(byte);
  }
  if (mustBeUtf8 && !IsUtf8(line)) return "expected UTF-8 text, found bytes that are not UTF-8";
  return {};
}

// The lines of text whose lines end in LF or CR LF.
TextLines SplitLines(std::string_view text, TextEncoding encoding) {
  TextLines form;
  form.encoding = encoding;
  // "a\r\nb" gives the lines "a" and "b", lineEnd CR LF and finalLineEnd false. Text that ends in
  // a line feed gets no extra empty line, because start then equals the size.
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    std::string line(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      // No line is stored yet, so this is the first one, and its line end alone decides what
      // JoinText writes.
      if (form.lines.empty()) form.lineEnd = "\r\n";
    }
    form.lines.push_back(std::move(line));
    if (end == std::string_view::npos) {
      form.finalLineEnd = false;
      break;
    }
    start = end + 1;
  }
  return form;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();)
    if (!NextUtf8(text, pos)) return false;
  return true;
}

std::optional<std::string> Utf16LeToUtf8(std::string_view units) {
  std::string out;
  if (DecodeUtf16Le(units, out) != std::string_view::npos) return std::nullopt;
  return out;
}

std::optional<std::string> Utf8ToUtf16Le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  const auto addUnit = [&](uint32_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  };
  for (size_t pos = 0; pos < utf8.size();) {
    const auto code = NextUtf8(utf8, pos);
    if (!code) return std::nullopt;
    if (*code >= 0x10000) {
      // The reverse of the decoding: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits give D83D
      // and lower ten DE00. NextUtf8 refuses surrogate code points, so a unit in that range comes
      // only from such a pair.
      addUnit(0xD800 + ((*code - 0x10000) >> 10));
      addUnit(0xDC00 + ((*code - 0x10000) & 0x3FF));
    } else {
      addUnit(*code);
    }
  }
  return out;
}

std::optional<TextLines> SplitText(std::string_view bytes, bool plainIsUtf8, TextProblem* problem) {
  const auto fail = [&](int line, std::string why) -> std::optional<TextLines> {
    // `problem` may be null when the caller needs no reason.
    if (problem) *problem = TextProblem{line, std::move(why)};
    return std::nullopt;
  };
  TextEncoding encoding = TextEncoding::Plain;
  std::string decoded;
  std::string_view text = bytes;
  if (bytes.starts_with(kUtf16LeBom)) {
    encoding = TextEncoding::Utf16LeWithBom;
    const std::string_view units = bytes.substr(kUtf16LeBom.size());
    const size_t bad = DecodeUtf16Le(units, decoded);
    if (bad != std::string_view::npos) {
      // The line of the unit that is not text: the line ends before it.
      int line = 1;
      // `decoded` holds everything before the bad unit, so its line feeds plus one give the line
      // number. An offset on the very last byte means an odd size; other offsets point at a
      // surrogate.
      for (char c : decoded) line += c == '\n';
      return fail(line, bad + 1 == units.size()
                            ? "expected UTF-16 text, found a file cut in the middle of a character"
                            : "expected UTF-16 text, found a lone surrogate");
    }
    // This is a view into `decoded`, which therefore lives outside the branch; SplitLines copies
    // the lines out of it.
    text = decoded;
  } else if (bytes.starts_with(kUtf8Bom)) {
    encoding = TextEncoding::Utf8WithBom;
    text = bytes.substr(kUtf8Bom.size());
  }
  TextLines form = SplitLines(text, encoding);
  // A plain file in another code set may hold bytes above 0x7F that are not UTF-8, so these are
  // let through.
  const bool mustBeUtf8 = encoding != TextEncoding::Plain || plainIsUtf8;
  for (size_t i = 0; i < form.lines.size(); ++i) {
    std::string why = NotText(form.lines[i], mustBeUtf8);
    if (!why.empty()) return fail(static_cast<int>(i + 1), std::move(why));
  }
  return form;
}

void WarnOnStandardError(const std::string& message) {
  std::fprintf(stderr, "quillmoor: warning: %s\n", message.c_str());
}

std::optional<std::string> JoinText(const std::vector<std::string_view>& lines,
                                    const TextLines& form) {
  // The lines come from `lines`; `form` supplies just the encoding and line ends, and its own
  // lines are not read.
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || form.finalLineEnd) text += form.lineEnd;
  }
  switch (form.encoding) {
    case TextEncoding::Plain:
      return text;
    case TextEncoding::Utf8WithBom:
      return std::string(kUtf8Bom) + text;
    case TextEncoding::Utf16LeWithBom:
      if (auto units = Utf8ToUtf16Le(text)) return std::string(kUtf16LeBom) + *units;
      return std::nullopt;
  }
  return text;
}

}  // namespace qm::posix
