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
    std::vector<std::string> raw;
    for (size_t start = 0; start < bytes.size();) {
      const size_t end = bytes.find('\n', start);
      std::string line(bytes.substr(start, end == std::string_view::npos ? end : end - start));
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
        if (raw.empty()) document->lineEnd_ = "\r\n";
      }
      raw.push_back(std::move(line));
      if (end == std::string_view::npos) {
        document->finalLineEnd_ = false;
        break;
      }
      start = end + 1;
    }

    bool inSection = false;
    for (size_t i = 0; i < raw.size(); ++i) {
      Line line{raw[i]};
      std::string_view text = Trim(raw[i]);
      if (i == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") text = Trim(text.substr(3));
      const auto fail = [&](const char* why) {
        problem = "line " + std::to_string(i + 1) + ": " + why;
        return nullptr;
      };
      if (text.empty() || text.front() == ';' || text.front() == '#') {
        line.kind = Line::Other;
      } else if (text.front() == '[') {
        if (text.back() != ']') return fail("a section line must end with ]");
        line.kind = Line::Header;
        line.folded = FoldCase(FromUtf8(Trim(text.substr(1, text.size() - 2))));
        inSection = true;
      } else {
        if (!inSection) return fail("an entry must follow a [application\\section] line");
        const size_t separator = FindSeparator(text);
        if (separator == std::string_view::npos) return fail("an entry must be key=value");
        const auto key = Unescape(Trim(text.substr(0, separator)));
        const auto value = Unescape(Trim(text.substr(separator + 1)));
        if (!key || !value) return fail("a backslash must start one of the known escapes");
        if (key->empty()) return fail("an entry needs a key before =");
        line.kind = Line::Entry;
        line.key = FromUtf8(*key);
        line.folded = FoldCase(line.key);
        line.value = FromUtf8(*value);
      }
      document->lines_.push_back(std::move(line));
    }
    return document;
  }

  std::string Serialize() const {
    std::string out;
    for (size_t i = 0; i < lines_.size(); ++i) {
      out += lines_[i].raw;
      if (i + 1 < lines_.size() || finalLineEnd_) out += lineEnd_;
    }
    return out;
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
    finalLineEnd_ = true;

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
  std::string lineEnd_ = "\n";
  bool finalLineEnd_ = true;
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

UserSettingsFile::UserSettingsFile(std::string path) : path_(std::move(path)) {}

UserSettingsFile::~UserSettingsFile() = default;

void UserSettingsFile::Refresh() {
  if (loaded_ && StampOf(path_) == stamp_) return;
  const FileContents contents = ReadWholeFile(path_);
  loaded_ = true;
  stamp_ = contents.stamp;
  document_.reset();
  problem_.clear();
  if (contents.error) {
    problem_ = FromUtf8(std::string("cannot be read: ") + std::strerror(contents.error));
    return;
  }
  std::string why;
  document_ = Document::Parse(contents.bytes, why);
  if (!document_) problem_ = FromUtf8("is damaged at " + why);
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
  std::unique_ptr<Document> updated;
  FileContents contents;
  const int error = UpdateFile(
      path_, kUserFileModes,
      [&](std::string& bytes) {
        updated = Document::Parse(bytes, damage);
        if (!updated) return Change::Refuse;
        updated->Set(name, key, value);
        bytes = updated->Serialize();
        return Change::Write;
      },
      contents);
  if (!damage.empty()) {
    loaded_ = false;
    throw FileError(path_, "is damaged at " + damage + "; it was left unchanged");
  }
  if (error) {
    loaded_ = false;
    throw FileError(path_, std::string("cannot be written: ") + std::strerror(error));
  }
  loaded_ = true;
  stamp_ = contents.stamp;
  document_ = std::move(updated);
  problem_.clear();
}

}  // namespace qm::posix
