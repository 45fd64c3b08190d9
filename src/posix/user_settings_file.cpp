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
#include "posix/ini_document.h"
#include "posix/settings_text.h"

namespace qm::posix {

namespace {

// A user's settings are theirs alone.
constexpr NewFileModes kUserFileModes{0600, 0700};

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
    TextProblem why;
    document_ = ini::Document::Parse(contents.bytes, &why);
    if (document_) {
      lastWarning_.clear();
      return;
    }
    problem_ = FromUtf8("is damaged at line " + std::to_string(why.line) + ": " + why.problem);
  }
  // Said once, however often the damaged version is read.
  const std::string warning = "the per-user settings file " + path_ + " " + ToUtf8(problem_) +
                              (document_ || !contents.refusal.empty()
                                   ? "; it is not read"
                                   : "; it is not read and is left as it is until it is repaired");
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
  std::optional<ini::Document> updated;
  FileContents contents;
  const int error = UpdateFile(
      path_, kUserFileModes,
      [&](std::string& bytes) {
        TextProblem problem;
        updated = ini::Document::Parse(bytes, &problem);
        if (!updated) {
          damage = "line " + std::to_string(problem.line) + ": " + problem.problem;
          return Change::Refuse;
        }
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
