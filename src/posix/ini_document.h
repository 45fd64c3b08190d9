// The per-user settings file's text: sections of entries, as INI files have
// them, read from and written back to bytes (see user_settings_file.h for
// the file's rules).
//
//   ; comments (";" or "#" first) and blank lines are kept
//   [Dorvanel\Settings]
//   apppath=/home/ann/dorvanel
//
// A change rewrites only the entry's line (or adds lines); every other line,
// the encoding and the line ends stay as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "posix/settings_text.h"

namespace qm::posix::ini {

class Document {
 public:
  // The file's bytes as they are on disk (UTF-8, or UTF-16LE with its
  // byte-order mark); nullopt for anything that is not a well-formed
  // settings file, with the line and what was expected there in `problem`.
  static std::optional<Document> Parse(std::string_view bytes, TextProblem* problem);

  // The bytes in the encoding and line ends the file was read with.
  std::optional<std::string> Serialize() const;

  // The entry's value (the last when the key occurs twice), or null.
  // `section` is "application\section"; names compare without letter case.
  const Text* Find(const Text& section, const Text& key) const;
  // Rewrites the entry's line, keeping the key's spelling, or adds it to the
  // section's last block (a new section goes at the end).
  void Set(const Text& section, const Text& key, const Text& value);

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

}  // namespace qm::posix::ini
