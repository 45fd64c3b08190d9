// A registry file in REGEDIT4 text form, the form registry exports use:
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
// line stays as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_api.h"

namespace qm::posix::regedit {

struct Value {
  uint32_t type = platform::kRegSz;
  std::vector<uint8_t> data;
};

struct ParseError {
  int line = 0;  // 1-based
  std::string problem;
};

// The root key's name ("HKEY_LOCAL_MACHINE"), or nullopt for a handle that
// is not one of the predefined roots.
std::optional<std::string_view> RootName(platform::RegKey root);

// False for a key path or value name that a registry file cannot hold (line
// breaks and NULs).
bool Representable(std::string_view name);

class Document {
 public:
  // An empty registry; serialised it starts with the "REGEDIT4" line.
  Document();

  // An empty text is an empty registry; anything that is not a well-formed
  // registry file gives nullopt and says why in `error`.
  static std::optional<Document> Parse(std::string_view bytes, ParseError* error);

  std::string Serialize() const;

  // A key exists when a section names it or a key below it.
  bool KeyExists(platform::RegKey root, std::string_view path) const;
  bool HasSection(platform::RegKey root, std::string_view path) const;
  // When a name occurs more than once, the last occurrence counts.
  const Value* FindValue(platform::RegKey root, std::string_view path, std::string_view name) const;

  // Appends a section for the key unless it has one.
  void AddKey(platform::RegKey root, std::string_view path);
  // Rewrites the value's lines, or adds them to the key's last section.
  void SetValue(platform::RegKey root, std::string_view path, std::string_view name,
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

  std::vector<Item> preamble_;  // the "REGEDIT4" line and what precedes the first section
  std::vector<Section> sections_;
  std::string lineEnd_ = "\n";
  bool finalLineEnd_ = true;
};

}  // namespace qm::posix::regedit
