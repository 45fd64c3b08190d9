#include "posix/regedit_document.h"

#include <array>
#include <utility>

#include "core/text.h"
#include "posix/settings_syntax.h"

namespace qm::posix::regedit {

namespace {

using platform::RegKey;

constexpr uint32_t kRegMultiSz = 7;
constexpr std::string_view kSignature = "REGEDIT4";
constexpr std::string_view kUnicodeSignature = "Windows Registry Editor Version 5.00";
// Hex lines are wrapped before this column, as registry exports wrap them.
constexpr size_t kHexLineLimit = 77;

struct Root {
  RegKey key;
  std::string_view name;
};
constexpr std::array<Root, 5> kRoots = {{{0x80000000u, "HKEY_CLASSES_ROOT"},
                                         {0x80000001u, "HKEY_CURRENT_USER"},
                                         {0x80000002u, "HKEY_LOCAL_MACHINE"},
                                         {0x80000003u, "HKEY_USERS"},
                                         {0x80000005u, "HKEY_CURRENT_CONFIG"}}};

// Key paths and value names are kept folded for lookups. Only ASCII letters
// fold: a file without a byte-order mark holds the locale's bytes, where a
// byte past ASCII is not sure to be a letter.
char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Fold(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = FoldChar(c);
  return out;
}

// Key paths compare folded and without trailing backslashes.
std::string FoldPath(std::string_view path) {
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return Fold(path);
}

std::optional<RegKey> RootByName(std::string_view name) {
  for (const auto& root : kRoots)
    if (EqualsNoCase(root.name, name)) return root.key;
  return std::nullopt;
}

// A quoted text starting at text[pos] == '"'; pos ends after the closing
// quote. Only \\ and \" are escapes.
bool ParseQuoted(std::string_view text, size_t& pos, std::string& out, std::string& problem) {
  out.clear();
  for (++pos; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (pos + 1 >= text.size() || (text[pos + 1] != '\\' && text[pos + 1] != '"')) {
        problem =
            "expected \\\\ or \\\" after a backslash in a quoted text (a backslash is "
            "written \\\\)";
        return false;
      }
      out.push_back(text[++pos]);
    } else {
      out.push_back(c);
    }
  }
  problem = "expected a closing quote, found the end of the line";
  return false;
}

bool ParseHexBytes(std::string_view list, std::vector<uint8_t>& bytes, std::string& problem) {
  bytes.clear();
  list = Trim(list);
  if (list.empty()) return true;
  for (;;) {
    const size_t comma = list.find(',');
    uint32_t byte = 0;
    if (!ParseHexNumber(Trim(list.substr(0, comma)), 2, byte)) {
      problem = "expected hex bytes of two digits separated by commas";
      return false;
    }
    bytes.push_back(static_cast<uint8_t>(byte));
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// A control character other than a tab: no line of a registry file holds
// one (it would read as damage).
bool IsControl(uint8_t c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// A string value that a quoted text reproduces exactly: its one NUL at the
// end, and no line breaks or other control characters.
bool FitsQuotedString(const Value& value) {
  if (value.type != platform::kRegSz || value.data.empty() || value.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < value.data.size(); ++i)
    if (IsControl(value.data[i])) return false;
  return true;
}

// The data after "name=", with continuation lines already joined.
bool ParseData(std::string_view text, Value& value, std::string& problem) {
  text = Trim(text);
  if (!text.empty() && text.front() == '"') {
    size_t pos = 0;
    std::string string;
    if (!ParseQuoted(text, pos, string, problem)) return false;
    if (!Trim(text.substr(pos)).empty()) {
      problem = "expected the end of the line after the quoted text";
      return false;
    }
    value.type = platform::kRegSz;
    value.data.assign(string.begin(), string.end());
    value.data.push_back(0);
    return true;
  }
  if (StartsWithNoCase(text, "dword:")) {
    uint32_t number = 0;
    if (!ParseHexNumber(Trim(text.substr(6)), 8, number)) {
      problem = "expected dword: and one to eight hex digits";
      return false;
    }
    value.type = platform::kRegDword;
    value.data = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8),
                  static_cast<uint8_t>(number >> 16), static_cast<uint8_t>(number >> 24)};
    return true;
  }
  if (StartsWithNoCase(text, "hex:")) {
    value.type = platform::kRegBinary;
    return ParseHexBytes(text.substr(4), value.data, problem);
  }
  if (StartsWithNoCase(text, "hex(")) {
    const size_t close = text.find("):");
    if (close == std::string_view::npos ||
        !ParseHexNumber(text.substr(4, close - 4), 8, value.type)) {
      problem = "expected hex(type): with the type in hex digits";
      return false;
    }
    return ParseHexBytes(text.substr(close + 2), value.data, problem);
  }
  if (text == "-") {
    problem = "expected a value; \"-\" deletions belong in import files, not in a settings file";
    return false;
  }
  problem = "expected a quoted text, dword:, hex: or hex(type): after =";
  return false;
}

// A line that carries hex data on: hex digits, commas and blanks, perhaps a
// backslash at its end.
bool IsHexContinuation(std::string_view line) {
  line = Trim(line);
  if (!line.empty() && line.back() == '\\') line.remove_suffix(1);
  if (Trim(line).empty()) return false;
  for (char c : line)
    if (HexDigit(c) < 0 && c != ',' && c != ' ' && c != '\t') return false;
  return true;
}

bool IsHexData(std::string_view data) {
  data = Trim(data);
  return StartsWithNoCase(data, "hex:") || StartsWithNoCase(data, "hex(");
}

bool IsBlank(std::string_view line) { return Trim(line).empty(); }

}  // namespace

std::optional<std::string_view> RootName(RegKey root) {
  for (const auto& known : kRoots)
    if (known.key == root) return known.name;
  return std::nullopt;
}

bool IsStringType(uint32_t type) {
  return type == platform::kRegSz || type == platform::kRegExpandSz || type == kRegMultiSz;
}

bool Representable(std::string_view name) {
  for (char c : name)
    if (IsControl(static_cast<uint8_t>(c))) return false;
  return true;
}

Document::Document() { preamble_.push_back(Item{{std::string(kSignature)}}); }

bool Document::CanHold(std::string_view text) const { return !utf8Text_ || IsUtf8(text); }

std::vector<std::string> Document::FormatValue(std::string_view name, const Value& value) const {
  const std::string head = (name.empty() ? std::string("@") : Quote(name)) + "=";
  if (FitsQuotedString(value)) {
    const std::string text(value.data.begin(), value.data.end() - 1);
    return {head + Quote(text)};
  }
  if (value.type == platform::kRegDword && value.data.size() == 4) {
    uint32_t number = 0;
    for (int i = 3; i >= 0; --i) number = (number << 8) | value.data[static_cast<size_t>(i)];
    std::string digits;
    for (int shift = 28; shift >= 0; shift -= 4)
      digits += "0123456789abcdef"[(number >> shift) & 0xF];
    return {head + "dword:" + digits};
  }
  std::string kind = "hex:";
  if (value.type != platform::kRegBinary) {
    std::string digits;
    for (uint32_t t = value.type; t != 0 || digits.empty(); t >>= 4)
      digits.insert(digits.begin(), "0123456789abcdef"[t & 0xF]);
    kind = "hex(" + digits + "):";
  }
  // A Unicode file keeps the string types as UTF-16LE (SetValue has made
  // sure the text is UTF-8).
  std::string bytes(value.data.begin(), value.data.end());
  if (wideStrings_ && IsStringType(value.type)) bytes = Utf8ToUtf16Le(bytes).value_or(bytes);
  std::vector<std::string> lines;
  std::string line = head + kind;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const std::string piece = HexByte(static_cast<uint8_t>(bytes[i]), HexLetters::Lower) +
                              (i + 1 < bytes.size() ? "," : "");
    if (line.size() + piece.size() > kHexLineLimit && line.back() == ',') {
      lines.push_back(line + "\\");
      line = "  ";
    }
    line += piece;
  }
  lines.push_back(line);
  return lines;
}

std::optional<Document> Document::Parse(std::string_view bytes, ParseError* error,
                                        bool plainIsUtf8) {
  const auto fail = [&](size_t index, std::string problem) -> std::optional<Document> {
    if (error) *error = ParseError{static_cast<int>(index + 1), std::move(problem)};
    return std::nullopt;
  };

  TextProblem notText;
  auto form = SplitText(bytes, plainIsUtf8, &notText);
  if (!form) return fail(static_cast<size_t>(notText.line - 1), notText.problem);
  std::vector<std::string> lines = std::move(form->lines);
  Document document;
  document.form_ = std::move(*form);
  // A plain file read as UTF-8 must stay UTF-8: a name or string that is not
  // would be written into a file that no longer reads.
  document.utf8Text_ = document.form_.encoding != TextEncoding::Plain || plainIsUtf8;
  if (lines.empty()) {
    // Only a byte-order mark: an empty registry in that form.
    if (document.form_.encoding == TextEncoding::Utf16LeWithBom) {
      document.preamble_.front().lines.front() = std::string(kUnicodeSignature);
      document.wideStrings_ = true;
    }
    document.form_.finalLineEnd = true;
    return document;
  }

  const std::string_view header = Trim(lines[0]);
  if (header == kUnicodeSignature) {
    document.wideStrings_ = true;
    document.utf8Text_ = true;
  } else if (header != kSignature) {
    return fail(0, "expected REGEDIT4 or Windows Registry Editor Version 5.00 as the first line");
  }
  document.preamble_.front().lines.front() = lines[0];

  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view trimmed = Trim(lines[i]);
    auto& items = document.sections_.empty() ? document.preamble_ : document.sections_.back().items;

    if (trimmed.empty() || trimmed.front() == ';') {
      items.push_back(Item{{lines[i]}});
      continue;
    }

    if (trimmed.front() == '[') {
      if (trimmed.back() != ']') return fail(i, "expected ] at the end of the key line");
      const std::string_view name = trimmed.substr(1, trimmed.size() - 2);
      if (!name.empty() && name.front() == '-')
        return fail(i,
                    "expected a key; [-...] deletions belong in import files, not in a "
                    "settings file");
      const size_t slash = name.find('\\');
      const auto root = RootByName(name.substr(0, slash));
      if (!root)
        return fail(i,
                    "expected a key under HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "
                    "HKEY_CLASSES_ROOT, HKEY_USERS or HKEY_CURRENT_CONFIG");
      Section section;
      section.header = lines[i];
      section.root = *root;
      section.foldedPath =
          slash == std::string_view::npos ? std::string() : FoldPath(name.substr(slash + 1));
      document.sections_.push_back(std::move(section));
      continue;
    }

    if (document.sections_.empty()) return fail(i, "expected a [key] line before the first value");

    Item item;
    item.isValue = true;
    item.lines.push_back(lines[i]);
    std::string name;
    std::string problem;
    size_t pos = 0;
    if (trimmed.front() == '@') {
      pos = 1;
    } else if (trimmed.front() == '"') {
      if (!ParseQuoted(trimmed, pos, name, problem)) return fail(i, problem);
    } else {
      return fail(i, "expected a comment, a [key] line or \"name\"=value");
    }
    const std::string_view rest = Trim(trimmed.substr(pos));
    if (rest.empty() || rest.front() != '=') return fail(i, "expected = after the value name");
    std::string data(rest.substr(1));
    const size_t first = i;
    // Hex data goes on over the following lines while a line ends with "\".
    if (IsHexData(data)) {
      for (;;) {
        // Cut at the backslash in place: a long chain stays linear.
        const size_t last = data.find_last_not_of(" \t");
        if (last == std::string::npos || data[last] != '\\') break;
        data.resize(last);
        if (++i >= lines.size())
          return fail(i - 1,
                      "expected the hex data after the \\ to go on on the next line, "
                      "found the end of the file");
        if (!IsHexContinuation(lines[i]))
          return fail(i, "expected the hex data of line " + std::to_string(i) +
                             " to go on here (an indented line of hex bytes)");
        item.lines.push_back(lines[i]);
        data += Trim(lines[i]);
      }
    }
    if (!ParseData(data, item.value, problem)) return fail(first, problem);
    if (document.wideStrings_ && IsStringType(item.value.type) && IsHexData(data)) {
      const std::string units(item.value.data.begin(), item.value.data.end());
      // Data that is no UTF-16 stays the bytes it is.
      if (const auto utf8 = Utf16LeToUtf8(units))
        item.value.data.assign(utf8->begin(), utf8->end());
    }
    item.foldedName = Fold(name);
    item.name = std::move(name);
    document.sections_.back().items.push_back(std::move(item));
  }
  return document;
}

std::optional<std::string> Document::Serialize() const {
  std::vector<std::string_view> lines;
  const auto add = [&](const std::vector<Item>& items) {
    for (const auto& item : items)
      for (const auto& line : item.lines) lines.push_back(line);
  };
  add(preamble_);
  for (const auto& section : sections_) {
    lines.push_back(section.header);
    add(section.items);
  }
  return JoinText(lines, form_);
}

bool Document::KeyExists(RegKey root, std::string_view path) const {
  const std::string folded = FoldPath(path);
  if (folded.empty()) return true;
  for (const auto& section : sections_) {
    if (section.root != root) continue;
    if (section.foldedPath == folded) return true;
    if (section.foldedPath.size() > folded.size() &&
        section.foldedPath.compare(0, folded.size(), folded) == 0 &&
        section.foldedPath[folded.size()] == '\\')
      return true;
  }
  return false;
}

bool Document::HasSection(RegKey root, std::string_view path) const {
  const std::string folded = FoldPath(path);
  for (const auto& section : sections_)
    if (section.root == root && section.foldedPath == folded) return true;
  return false;
}

const Value* Document::FindValue(RegKey root, std::string_view path, std::string_view name) const {
  const std::string folded = FoldPath(path);
  const std::string foldedName = Fold(name);
  const Value* found = nullptr;
  for (const auto& section : sections_) {
    if (section.root != root || section.foldedPath != folded) continue;
    for (const auto& item : section.items)
      if (item.isValue && item.foldedName == foldedName) found = &item.value;
  }
  return found;
}

Document::Section* Document::LastSection(RegKey root, std::string_view foldedPath) {
  for (auto section = sections_.rbegin(); section != sections_.rend(); ++section)
    if (section->root == root && section->foldedPath == foldedPath) return &*section;
  return nullptr;
}

void Document::EndWithBlankLine() {
  const auto& items = sections_.empty() ? preamble_ : sections_.back().items;
  const bool endsBlank =
      !items.empty() && !items.back().isValue && IsBlank(items.back().lines.back());
  if (!endsBlank) (sections_.empty() ? preamble_ : sections_.back().items).push_back(Item{{""}});
}

bool Document::AddKey(RegKey root, std::string_view path) {
  if (HasSection(root, path)) return true;
  if (!CanHold(path)) return false;
  while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  EndWithBlankLine();
  Section section;
  section.header = "[" + std::string(RootName(root).value_or("HKEY_LOCAL_MACHINE")) +
                   (path.empty() ? "" : "\\" + std::string(path)) + "]";
  section.root = root;
  section.foldedPath = FoldPath(path);
  sections_.push_back(std::move(section));
  form_.finalLineEnd = true;
  return true;
}

bool Document::SetValue(RegKey root, std::string_view path, std::string_view name,
                        const Value& value) {
  const std::string folded = FoldPath(path);
  const std::string foldedName = Fold(name);
  const std::string_view data(reinterpret_cast<const char*>(value.data.data()), value.data.size());
  if (!CanHold(path) || !CanHold(name) || (IsStringType(value.type) && !CanHold(data)))
    return false;
  form_.finalLineEnd = true;

  Item* existing = nullptr;
  for (auto& section : sections_) {
    if (section.root != root || section.foldedPath != folded) continue;
    for (auto& item : section.items)
      if (item.isValue && item.foldedName == foldedName) existing = &item;
  }
  if (existing) {
    existing->lines = FormatValue(existing->name, value);
    existing->value = value;
    return true;
  }

  AddKey(root, path);
  Section& section = *LastSection(root, folded);
  Item item;
  item.isValue = true;
  item.lines = FormatValue(name, value);
  item.name = std::string(name);
  item.foldedName = foldedName;
  item.value = value;
  // New values go after the key's last entry, before the blank lines that
  // part it from the next key.
  auto at = section.items.end();
  while (at != section.items.begin() && !std::prev(at)->isValue &&
         IsBlank(std::prev(at)->lines.back()))
    --at;
  section.items.insert(at, std::move(item));
  return true;
}

}  // namespace qm::posix::regedit
