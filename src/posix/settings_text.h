// The text of a settings file as Windows and editors save it: plain bytes,
// UTF-8 with a byte-order mark, or UTF-16LE with a byte-order mark (the
// Registry Editor's own form), with LF or CR LF line ends. Both settings
// readers split their files here and join them back the same way, so that a
// rewritten file keeps its encoding and its line ends.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::posix {

enum class TextEncoding { Plain, Utf8WithBom, Utf16LeWithBom };

struct TextLines {
  TextEncoding encoding = TextEncoding::Plain;
  // Without their line ends; UTF-8 for both forms with a byte-order mark,
  // the bytes as they are for a plain file.
  std::vector<std::string> lines;
  std::string lineEnd = "\n";  // the first line's
  bool finalLineEnd = true;    // false when the last line has no line end
};

struct TextProblem {
  int line = 0;  // 1-based
  std::string problem;
};

// The file's lines, or nullopt for bytes that are not text: a NUL, a control
// character other than a tab, UTF-16 cut in the middle of a character or
// with a lone surrogate, and bytes that are not UTF-8 in a file with a UTF-8
// byte-order mark (or in a plain one when `plainIsUtf8`, the locale's code
// set being UTF-8). An empty input has no lines.
std::optional<TextLines> SplitText(std::string_view bytes, bool plainIsUtf8, TextProblem* problem);

// The lines joined with `lineEnd` (after the last one too when
// `finalLineEnd`) and encoded as `encoding`, byte-order mark included;
// nullopt when lines that are not UTF-8 would have to become UTF-16.
std::optional<std::string> JoinText(const std::vector<std::string_view>& lines,
                                    const TextLines& form);

bool IsUtf8(std::string_view text);

// UTF-8 text as UTF-16LE bytes and back; nullopt for input that is not that
// encoding's text. Registry data of the string types in a Unicode registry
// file is UTF-16LE.
std::optional<std::string> Utf8ToUtf16Le(std::string_view utf8);
std::optional<std::string> Utf16LeToUtf8(std::string_view units);

// Where a settings file's warnings go (a damaged file, a pipe in its
// place), and the default: "quillmoor: warning: ..." on standard error.
using SettingsWarning = std::function<void(const std::string& message)>;
void WarnOnStandardError(const std::string& message);

}  // namespace qm::posix
