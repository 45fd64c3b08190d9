/*
 * Reads settings text into a list of lines, each keeping its raw text beside the decoded names and
 * value, and edits that list in place. Parse classifies the lines in order and stops at the first
 * one it cannot read. Find and Set walk the list while tracking whether the latest header matches,
 * so blocks that repeat a section name act as one section. Serialize joins the raw texts only, so
 * a change to a decoded field alone would not reach the file.
 */
#include "posix/ini_document.h"

#include <utility>

#include "posix/settings_syntax.h"

namespace qm::posix::ini {

namespace {

// Undoes the escapes; nullopt for an escape that is not one.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\':
      case '=':
      case ';':
      case '#':
      case '[':
        out.push_back(text[i]);
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'x': {
        uint32_t code = 0;
        // Both hex digits must be there: in "\x20" i is 1 at the x, and i + 2 is 3, the last index
        // of four. Codes above 7F are refused because such a byte alone is not valid UTF-8.
        if (i + 2 >= text.size() || !ParseHexNumber(text.substr(i + 1, 2), 2, code) || code > 0x7F)
          return std::nullopt;
        out.push_back(static_cast<char>(code));
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

// Escapes what would otherwise be read differently: backslashes, control
// characters, blanks at the ends (they are trimmed), and in a key "=" and a
// first character that would start a comment or a section.
std::string Escape(std::string_view text, bool isKey) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool atEdge = i == 0 || i + 1 == text.size();
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || (c == ' ' && atEdge)) {
      // Parse trims before it unescapes, so a blank written as \x20 survives rereading: " a b "
      // becomes "\x20a b\x20", with the inner blank left as it is.
      out += "\\x" + HexByte(c, HexLetters::Upper);
    } else if (isKey && (c == '=' || (i == 0 && (c == ';' || c == '#' || c == '[')))) {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// The position of the first "=" that no backslash escapes.
size_t FindSeparator(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    // The character after a backslash is skipped whatever it is: in "a\=b=c" the "=" at 2 is
    // passed over and 4 is returned.
    if (line[i] == '\\')
      ++i;
    else if (line[i] == '=')
      return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<Document> Document::Parse(std::string_view bytes, TextProblem* problem) {
  Document document;
  TextProblem notText;
  // Keys and values are UTF-8 whatever the locale.
  auto form = SplitText(bytes, true, &notText);
  if (!form) {
    if (problem) *problem = notText;
    return std::nullopt;
  }
  // The lines are taken out before the rest moves into form_, which then describes only the
  // encoding and line ends; Serialize supplies the lines from lines_.
  const std::vector<std::string> raw = std::move(form->lines);
  document.form_ = std::move(*form);
  if (raw.empty()) document.form_.finalLineEnd = true;

  bool inSection = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    Line line{raw[i]};
    const std::string_view text = Trim(raw[i]);
    const auto fail = [&](const char* why) -> std::optional<Document> {
      if (problem) *problem = TextProblem{static_cast<int>(i + 1), why};
      return std::nullopt;
    };
    if (text.empty() || text.front() == ';' || text.front() == '#') {
      line.kind = Line::Other;
    } else if (text.front() == '[') {
      // A lone "[" fails here, since its last character is also "[", so the size() - 2 below
      // cannot go under zero.
      if (text.back() != ']') return fail("expected ] at the end of the section line");
      line.kind = Line::Header;
      line.folded = FoldCase(FromUtf8(Trim(text.substr(1, text.size() - 2))));
      inSection = true;
    } else {
      if (!inSection) return fail("expected a [application\\section] line before the first entry");
      const size_t separator = FindSeparator(text);
      if (separator == std::string_view::npos) return fail("expected key=value");
      // The split comes before unescaping, so an escaped "=" stays in the key. Further "="
      // characters belong to the value: "a=b=c" gives the key a and the value b=c.
      const auto key = Unescape(Trim(text.substr(0, separator)));
      const auto value = Unescape(Trim(text.substr(separator + 1)));
      if (!key || !value)
        return fail(
            "expected one of the escapes \\\\ \\n \\r \\t \\= \\; \\# \\[ \\xHH after a "
            "backslash");
      if (key->empty()) return fail("expected a key before =");
      line.kind = Line::Entry;
      line.key = FromUtf8(*key);
      line.folded = FoldCase(line.key);
      line.value = FromUtf8(*value);
    }
    document.lines_.push_back(std::move(line));
  }
  return document;
}

std::optional<std::string> Document::Serialize() const {
  std::vector<std::string_view> lines;
  for (const auto& line : lines_) lines.push_back(line.raw);
  return JoinText(lines, form_);
}

const Text* Document::Find(const Text& section, const Text& key) const {
  const Text foldedSection = FoldCase(section);
  const Text foldedKey = FoldCase(key);
  const Text* found = nullptr;
  bool inside = false;
  for (const auto& line : lines_) {
    if (line.kind == Line::Header) inside = line.folded == foldedSection;
    // There is no early return, so a later match replaces an earlier one. The pointer leads into
    // lines_: a later Set may change what it points at or leave it dangling.
    if (inside && line.kind == Line::Entry && line.folded == foldedKey) found = &line.value;
  }
  return found;
}

void Document::Set(const Text& section, const Text& key, const Text& value) {
  const Text foldedSection = FoldCase(section);
  const Text foldedKey = FoldCase(key);
  form_.finalLineEnd = true;

  // The last occurrence of the key is the one that counts; failing that,
  // the entry joins the section's last block, before its trailing blanks.
  std::optional<size_t> entry;
  std::optional<size_t> insertAt;
  bool inside = false;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.kind == Line::Header) inside = line.folded == foldedSection;
    if (!inside) continue;
    if (line.kind == Line::Entry && line.folded == foldedKey) entry = i;
    // Blank lines do not move the insertion point. With [A], x=1, a blank line and [B], it ends at
    // 2 for section A, so a new entry lands right after x=1.
    if (line.kind != Line::Other || !Trim(line.raw).empty()) insertAt = i + 1;
  }
  // A rewritten entry keeps the key's spelling in the file.
  const Text spelling = entry ? lines_[*entry].key : key;
  Line added{Escape(ToUtf8(spelling), true) + "=" + Escape(ToUtf8(value), false), Line::Entry,
             foldedKey, spelling, value};
  if (entry) {
    lines_[*entry] = std::move(added);
    return;
  }
  if (!insertAt) {
    // A blank line sets the new section off from what precedes it, unless the document is empty or
    // already ends in one.
    if (!lines_.empty() && !Trim(lines_.back().raw).empty()) lines_.push_back(Line{""});
    lines_.push_back(Line{"[" + ToUtf8(section) + "]", Line::Header, foldedSection});
    insertAt = lines_.size();
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*insertAt), std::move(added));
}

}  // namespace qm::posix::ini
