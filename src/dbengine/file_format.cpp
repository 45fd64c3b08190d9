/*
 * Tells from a file's first bytes which database format it holds, and puts those bytes into words
 * for an error message. ReadFileHeader does all the file access and raises failures as Jet errors.
 * DetectFormat and DescribeHeader work only on the bytes handed to them, so both accept a header
 * shorter than kHeaderSize, even an empty one.
 */
#include "dbengine/file_format.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dbengine/jet_errors.h"

namespace qm::dbengine {

namespace {

// The explicit length keeps the closing NUL in the comparison; built from the pointer alone, the
// view would stop before it.
constexpr std::string_view kSqliteMagic{"SQLite format 3\0", 16};
constexpr size_t kShownBytes = 16;
constexpr std::string_view kJetMagic{"Standard Jet DB\0", 16};
constexpr std::string_view kAceMagic{"Standard ACE DB\0", 16};
constexpr size_t kMagicOffset = 4;
constexpr size_t kJetVersionOffset = 0x14;

RunTimeError CannotOpen(const Text& name, std::string_view reason) {
  return JetError(jet::kCannotOpen,
                  u"Cannot open the file '" + name + u"': " + FromUtf8(reason) + u".");
}

}  // namespace

std::string ReadFileHeader(const std::string& path, const Text& name) {
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) {
    throw JetError(jet::kFileNotFound, u"Could not find file '" + name + u"'.");
  }
  if (!std::filesystem::is_regular_file(status)) throw CannotOpen(name, "it is not a file");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw CannotOpen(name, std::strerror(errno));
  std::string header(kHeaderSize, '\0');
  file.read(header.data(), static_cast<std::streamsize>(header.size()));
  if (file.bad()) throw CannotOpen(name, std::strerror(errno));
  // A short file sets eofbit and failbit but not badbit, so it gets here; cutting to gcount keeps
  // the zero filling from passing for file content.
  header.resize(static_cast<size_t>(file.gcount()));
  return header;
}

FileFormat DetectFormat(std::string_view header) {
  if (header.substr(0, kSqliteMagic.size()) == kSqliteMagic) return FileFormat::Sqlite;
  // At least 21 bytes are needed to read the version at offset 20, which also keeps the substr
  // below within range.
  if (header.size() <= kJetVersionOffset) return FileFormat::Unknown;
  std::string_view magic = header.substr(kMagicOffset, kJetMagic.size());
  if (magic == kAceMagic) return FileFormat::Ace;
  if (magic != kJetMagic) return FileFormat::Unknown;
  switch (header[kJetVersionOffset]) {
    case 0:
      return FileFormat::Jet3;
    case 1:
      return FileFormat::Jet4;
    default:
      return FileFormat::Ace;
  }
}

Text DescribeHeader(std::string_view header) {
  if (header.empty()) return u"the file is empty";
  Text shown;
  // Unsigned, so that 0xE9 gives the digit indexes 14 and 9 and shows as \xE9, not a negative
  // index.
  for (unsigned char c : header.substr(0, kShownBytes)) {
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char16_t>(c);
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      shown += u"\\x";
      shown += static_cast<char16_t>(kHex[c >> 4]);
      shown += static_cast<char16_t>(kHex[c & 0xf]);
    }
  }
  return u"the file begins with \"" + shown + u"\"";
}

}  // namespace qm::dbengine
