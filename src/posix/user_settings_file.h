// The per-user settings store on Linux: one UTF-8 text file of sections and
// entries, addressed by application, section and key.
//
//   ; comments (";" or "#" first) and blank lines are kept
//   [Dorvanel\Settings]
//   apppath=/home/ann/dorvanel
//   DatabaseLocation=
//
// A section line names the application and the section joined by "\"; an
// entry is key=value, both without the blanks around them. Names compare
// without regard to letter case; when a key occurs twice in a section the
// last one counts. In keys and values a backslash starts an escape: "\\",
// "\n", "\r", "\t", "\=", "\;", "\#", "\[" and "\xHH" (an ASCII character
// by its two hex digits), so that a value may hold any character, line
// breaks and blanks at its ends included.
//
// The file is UTF-8, with or without a byte-order mark, or UTF-16LE with
// one; lines end in LF or CR LF. A change rewrites only the entry's line (or
// adds lines), keeping the encoding and the line ends; the file is replaced
// atomically under a lock, as the machine-wide file is. A file that cannot
// be parsed (bytes that are not text among them) is never written: Get and
// Set fail with a RunTimeError naming the file and the line, and the file
// stays as it is. A named pipe, a device, a folder or a broken link in the
// file's place fails the same way, without waiting on it. Either gets one
// warning (see SetWarn), however often it is read.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/user_settings.h"
#include "posix/atomic_file.h"
#include "posix/ini_document.h"
#include "posix/settings_text.h"

namespace qm::posix {

// $QUILLMOOR_USER_SETTINGS when set; else $XDG_CONFIG_HOME/dorvanel/settings.ini
// (an absolute $XDG_CONFIG_HOME only); else ~/.config/dorvanel/settings.ini.
std::string UserSettingsPath();

// The error number of a settings file that cannot be read or written.
inline constexpr int32_t kSettingsFileError = 75;  // Path/File access error

class UserSettingsFile : public platform::UserSettings {
 public:
  explicit UserSettingsFile(std::string path);
  ~UserSettingsFile() override;

  const std::string& Path() const { return path_; }
  // Where warnings go: standard error unless set.
  void SetWarn(SettingsWarning warn) { warn_ = std::move(warn); }

  Text Get(const Text& application, const Text& section, const Text& key,
           const Text& fallback) override;
  void Set(const Text& application, const Text& section, const Text& key,
           const Text& value) override;

 private:
  void Refresh();

  std::string path_;
  std::mutex mutex_;
  bool loaded_ = false;
  FileStamp stamp_;
  std::optional<ini::Document> document_;
  Text problem_;  // why the cached version cannot be used, empty when it can
  SettingsWarning warn_;
  std::string lastWarning_;
};

}  // namespace qm::posix
