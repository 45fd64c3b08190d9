#include "posix/user_settings_file.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "core/error.h"
#include "posix/settings_text.h"

namespace qm::posix {

namespace {

// A user's settings are theirs alone.
constexpr NewFileModes kUserFileModes{0600, 0700};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0 || high > 7) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::string HexEscape(unsigned char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {'\\', 'x', kDigits[c >> 4], kDigits[c & 0xF]};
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
      out += HexEscape(c);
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
    if (line[i] == '\\')
      ++i;
    else if (line[i] == '=')
      return i;
  }
  return std::string_view::npos;
}

Text SectionName(const Text& application, const Text& section) {
  return application + u"\\" + section;
}

bool HasBadNameCharacter(const Text& name) {
  if (!name.empty() && (name.front() == u' ' || name.front() == u'\t' || name.back() == u' ' ||
                        name.back() == u'\t'))
    return true;
  for (char16_t c : name)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

RunTimeError FileError(const std::string& path, const std::string& what) {
  return RunTimeError(kSettingsFileError, FromUtf8("The settings file " + path + " " + what));
}

}  // namespace

// The file's lines as read, each with what it means.
class UserSettingsFile::Document {
 public:
  static std::unique_ptr<Document> Parse(std::string_view bytes, std::string& problem) {
    auto document = std::make_unique<Document>();
    TextProblem notText;
    // Keys and values are UTF-8 whatever the locale.
    auto form = SplitText(bytes, true, &notText);
    if (!form) {
      problem = "line " + std::to_string(notText.line) + ": " + notText.problem;
      return nullptr;
    }
    const std::vector<std::string> raw = std::move(form->lines);
    document->form_ = std::move(*form);
    if (raw.empty()) document->form_.finalLineEnd = true;

    bool inSection = false;
    for (size_t i = 0; i < raw.size(); ++i) {
      Line line{raw[i]};
      const std::string_view text = Trim(raw[i]);
      const auto fail = [&](const char* why) {
        problem = "line " + std::to_string(i + 1) + ": " + why;
        return nullptr;
      };
      if (text.empty() || text.front() == ';' || text.front() == '#') {
        line.kind = Line::Other;
      } else if (text.front() == '[') {
        if (text.back() != ']') return fail("expected ] at the end of the section line");
        line.kind = Line::Header;
        line.folded = FoldCase(FromUtf8(Trim(text.substr(1, text.size() - 2))));
        inSection = true;
      } else {
        if (!inSection)
          return fail("expected a [application\\section] line before the first entry");
        const size_t separator = FindSeparator(text);
        if (separator == std::string_view::npos) return fail("expected key=value");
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
      document->lines_.push_back(std::move(line));
    }
    return document;
  }

  std::optional<std::string> Serialize() const {
    std::vector<std::string_view> lines;
    for (const auto& line : lines_) lines.push_back(line.raw);
    return JoinText(lines, form_);
  }

  const Text* Find(const Text& section, const Text& key) const {
    const Text foldedSection = FoldCase(section);
    const Text foldedKey = FoldCase(key);
    const Text* found = nullptr;
    bool inside = false;
    for (const auto& line : lines_) {
      if (line.kind == Line::Header) inside = line.folded == foldedSection;
      if (inside && line.kind == Line::Entry && line.folded == foldedKey) found = &line.value;
    }
    return found;
  }

  void Set(const Text& section, const Text& key, const Text& value) {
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
      if (!lines_.empty() && !Trim(lines_.back().raw).empty()) lines_.push_back(Line{""});
      lines_.push_back(Line{"[" + ToUtf8(section) + "]", Line::Header, foldedSection});
      insertAt = lines_.size();
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*insertAt), std::move(added));
  }

 private:
  struct Line {
    std::string raw;
    enum Kind { Other, Header, Entry } kind = Other;
    Text folded;  // section name or key
    Text key;
    Text value;
  };

  std::vector<Line> lines_;
  TextLines form_;  // encoding and line ends
};

std::string UserSettingsPath() {
  if (const char* configured = std::getenv("QUILLMOOR_USER_SETTINGS"); configured && *configured)
    return configured;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
    return std::string(config) + "/dorvanel/settings.ini";
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable && *variable) {
    home = variable;
  } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
    home = user->pw_dir;
  }
  return home + "/.config/dorvanel/settings.ini";
}

UserSettingsFile::UserSettingsFile(std::string path)
    : path_(std::move(path)), warn_(WarnOnStandardError) {}

UserSettingsFile::~UserSettingsFile() = default;

void UserSettingsFile::Refresh() {
  if (loaded_ && StampOf(path_) == stamp_) return;
  const FileContents contents = ReadWholeFile(path_);
  loaded_ = true;
  stamp_ = contents.stamp;
  document_.reset();
  problem_.clear();
  if (!contents.refusal.empty()) {
    problem_ = FromUtf8("is " + contents.refusal + ", not an ordinary file");
  } else if (contents.error) {
    problem_ = FromUtf8(std::string("cannot be read: ") + std::strerror(contents.error));
    return;
  } else {
    std::string why;
    document_ = Document::Parse(contents.bytes, why);
    if (document_) {
      lastWarning_.clear();
      return;
    }
    problem_ = FromUtf8("is damaged at " + why);
  }
  // Said once, however often the damaged version is read.
  const std::string warning = "the per-user settings file " + path_ + " " + ToUtf8(problem_) +
                              "; it is not read and is left as it is until it is repaired";
  if (warning != lastWarning_ && warn_) warn_(warning);
  lastWarning_ = warning;
}

Text UserSettingsFile::Get(const Text& application, const Text& section, const Text& key,
                           const Text& fallback) {
  std::lock_guard lock(mutex_);
  Refresh();
  if (!problem_.empty()) throw FileError(path_, ToUtf8(problem_));
  const Text* found = document_->Find(SectionName(application, section), key);
  return found ? *found : fallback;
}

void UserSettingsFile::Set(const Text& application, const Text& section, const Text& key,
                           const Text& value) {
  std::lock_guard lock(mutex_);
  const Text name = SectionName(application, section);
  if (HasBadNameCharacter(application) || HasBadNameCharacter(section) || key.empty())
    throw RuntimeError(err::kInvalidCall);

  std::string damage;
  bool unwritable = false;
  std::unique_ptr<Document> updated;
  FileContents contents;
  const int error = UpdateFile(
      path_, kUserFileModes,
      [&](std::string& bytes) {
        updated = Document::Parse(bytes, damage);
        if (!updated) return Change::Refuse;
        updated->Set(name, key, value);
        auto written = updated->Serialize();
        if (!written) {
          unwritable = true;
          return Change::Refuse;
        }
        bytes = std::move(*written);
        return Change::Write;
      },
      contents);
  if (error) loaded_ = false;  // read again next time: the file may or may not have changed
  if (!damage.empty())
    throw FileError(path_, "is damaged at " + damage + "; it was left unchanged");
  if (!contents.refusal.empty())
    throw FileError(path_,
                    "is " + contents.refusal + ", not an ordinary file; nothing was written");
  if (unwritable)
    throw FileError(path_, "cannot hold the text in its encoding; it was left unchanged");
  if (error) throw FileError(path_, std::string("cannot be written: ") + std::strerror(error));
  loaded_ = true;
  stamp_ = contents.stamp;
  document_ = std::move(updated);
  problem_.clear();
}

}  // namespace qm::posix
