// A registry file in the text form registry exports use:
//
//   REGEDIT4
//
//   ; comments and blank lines are kept
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Dorvanel\Settings]
//   "apppath"="/srv/dorvanel"
//   "n"=dword:00000001
//   "x"=hex(2):41,00
//   "b"=hex:01,02,03
//   @="the key's default value"
//
// Long hex data goes on over lines ending in a backslash, the following
// lines indented. Strings escape only "\\" and "\"". Keys and value names
// compare without regard to the letter case of A to Z. A change rewrites
// only the lines of the value it changes (or appends lines); every other
// line stays as it was, and the file keeps its encoding and line ends.
//
// The first line is "REGEDIT4" or, in the Unicode form the Registry Editor
// saves (UTF-16LE with a byte-order mark), "Windows Registry Editor Version
// 5.00"; there hex data of the string types (hex(1), hex(2), hex(7)) is
// UTF-16LE. A file with a byte-order mark or that second header holds UTF-8
// text once read (Utf8Text()); a plain REGEDIT4 file holds the locale's
// bytes, as the registry's ANSI functions see them (UTF-8 text too where the
// locale's code set is UTF-8).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_api.h"
#include "posix/settings_text.h"

namespace qm::posix::regedit {

struct Value {
  uint32_t type = platform::kRegSz;
  std::vector<uint8_t> data;
};

// The line (1-based) and what was expected there.
using ParseError = TextProblem;

// The root key's name ("HKEY_LOCAL_MACHINE"), or nullopt for a handle that
// is not one of the predefined roots.
std::optional<std::string_view> RootName(platform::RegKey root);

// The types whose data is text: REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ.
bool IsStringType(uint32_t type);

// False for a key path or value name that a registry file cannot hold (line
// breaks, NULs and other control characters but the tab).
bool Representable(std::string_view name);

class Document {
 public:
  // An empty registry; serialised it starts with the "REGEDIT4" line.
  Document();

  // The file's bytes as they are on disk. An empty file is an empty
  // registry; anything that is not a well-formed registry file gives nullopt
  // and says in `error` on which line and what was expected there.
  // `plainIsUtf8`: the locale's code set is UTF-8, so a plain file must be
  // UTF-8 too.
  static std::optional<Document> Parse(std::string_view bytes, ParseError* error,
                                       bool plainIsUtf8 = true);

  // The file's bytes, in the encoding, header and line ends it was read
  // with; nullopt only when a change put text into it that its encoding
  // cannot hold (SetValue refuses that first).
  std::optional<std::string> Serialize() const;

  // Names and string data are UTF-8 (else the locale's bytes).
  bool Utf8Text() const { return utf8Text_; }
  TextEncoding Encoding() const { return form_.encoding; }

  // A key exists when a section names it or a key below it.
  bool KeyExists(platform::RegKey root, std::string_view path) const;
  bool HasSection(platform::RegKey root, std::string_view path) const;
  // When a name occurs more than once, the last occurrence counts.
  const Value* FindValue(platform::RegKey root, std::string_view path, std::string_view name) const;

  // Appends a section for the key unless it has one. False, changing
  // nothing, for a path this file's text cannot hold.
  bool AddKey(platform::RegKey root, std::string_view path);
  // Rewrites the value's lines, or adds them to the key's last section.
  // False, changing nothing, for a name or string data that this file's
  // text cannot hold (not UTF-8 in a UTF-8 file).
  bool SetValue(platform::RegKey root, std::string_view path, std::string_view name,
                const Value& value);

 private:
  // One logical entry: a value (one or more physical lines), a comment or a
  // blank line. Lines are kept without their line ends.
  struct Item {
    std::vector<std::string> lines;
    bool isValue = false;
    std::string name;  // as first written: a later write keeps its spelling
    std::string foldedName;
    Value value;
  };
  struct Section {
    std::string header;
    platform::RegKey root = 0;
    std::string foldedPath;
    std::vector<Item> items;
  };

  Section* LastSection(platform::RegKey root, std::string_view foldedPath);
  void EndWithBlankLine();
  bool CanHold(std::string_view text) const;
  std::vector<std::string> FormatValue(std::string_view name, const Value& value) const;

  std::vector<Item> preamble_;  // the header line and what precedes the first section
  std::vector<Section> sections_;
  TextLines form_;            // encoding and line ends; its lines are not kept here
  bool wideStrings_ = false;  // hex data of the string types is UTF-16LE
  bool utf8Text_ = false;
};

}  // namespace qm::posix::regedit
