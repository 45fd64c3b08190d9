// What kind of database a file holds, told by its first bytes, so that
// OpenDatabase hands each kind to the code that reads it.
#pragma once

#include <string>
#include <string_view>

#include "core/text.h"

namespace qm::dbengine {

enum class FileFormat {
  Sqlite,   // "SQLite format 3\0"
  Jet3,     // "Standard Jet DB\0" at offset 4, version byte 0 at 0x14 (the 1997 generation)
  Jet4,     // the same with version byte 1 (the 2000 generation)
  Ace,      // "Standard ACE DB\0", or a Jet header with a later version byte: not read here
  Unknown,  // anything else, an empty file included
};

// The bytes that tell the formats apart.
inline constexpr size_t kHeaderSize = 100;

// Up to kHeaderSize bytes from the start of the file. Fails with 3024 when
// there is no such file and with 3051 when it cannot be read (a folder, no
// permission); `name` is the path as the caller gave it, for the message.
std::string ReadFileHeader(const std::string& path, const Text& name);

FileFormat DetectFormat(std::string_view header);

// What was found instead of a database, for the message: "the file is
// empty", or its first bytes with anything unprintable as \xNN.
Text DescribeHeader(std::string_view header);

}  // namespace qm::dbengine
