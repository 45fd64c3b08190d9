// quillmoor query: one statement through the component's own data layer,
// prepared and translated as the report's statements are, printed as CSV.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/verbs.h"
#include "core/oledate.h"
#include "data/general.h"
#include "dbengine/sqlite_recordset.h"
#include "platform/platform.h"

namespace qm::cli {

namespace {

// A binary value shows this many bytes in hexadecimal, then its size.
constexpr size_t kShownBytes = 32;

// A statement read from a file or standard input may be this long.
constexpr size_t kLongestStatement = 16 * 1024 * 1024;

std::string ReadAll(std::istream& in, const std::string& source) {
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    if (text.size() > kLongestStatement)
      throw UsageError{"the statement in " + source + " is longer than " +
                       std::to_string(kLongestStatement) + " bytes"};
  }
  if (in.bad()) throw UsageError{"cannot read " + source};
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark
  return text;
}

// The statement: the one word, or the text of --file FILE, or standard input
// (no word, or "-").
std::string Statement(const Arguments& args) {
  const bool fromFile = args.options.count("--file") > 0;
  if (args.words.size() > 1 || (fromFile && !args.words.empty()))
    throw UsageError{
        "query takes one SQL statement: as its word, with --file FILE, or on "
        "standard input"};
  if (fromFile) {
    const std::string file = args.Option("--file");
    if (std::filesystem::is_directory(file)) throw UsageError{"--file " + file + " is a folder"};
    std::ifstream in(file, std::ios::binary);
    if (!in) throw UsageError{"cannot open --file " + file + ": " + std::strerror(errno)};
    return ReadAll(in, file);
  }
  if (args.words.size() == 1 && args.words[0] != "-") return args.words[0];
  if (args.words.empty() && ::isatty(STDIN_FILENO) == 1)
    throw UsageError{
        "query takes one SQL statement: as its word, with --file FILE, or on "
        "standard input"};
  return ReadAll(std::cin, "standard input");
}

// 0x and the first bytes in hexadecimal, and the size: "0x4D5A90 (3 bytes)",
// "0x4D5A... (40000 bytes)".
std::string BinaryText(const dbengine::BinaryPreview& preview) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text = "0x";
  for (uint8_t byte : preview.head) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  if (preview.head.size() < preview.size) text += "...";
  return text + " (" + std::to_string(preview.size) + (preview.size == 1 ? " byte)" : " bytes)");
}

std::string CsvValue(const Variant& value) {
  std::string text;
  switch (value.Type()) {
    case VarType::Null:
    case VarType::Empty:
      return "";
    case VarType::Date:
      return IsoDate(value.FloatValue());
    case VarType::Boolean:
      return value.BoolValue() ? "-1" : "0";
    default:
      text = ToUtf8(ToText(value, EnglishUsLocale()));
  }
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The file given: its folder is the data folder, so an error log goes beside
// it.
bool OpenGivenDatabase(const std::string& file) {
  General::ModuleData& module = General::Module();
  const std::filesystem::path path = std::filesystem::absolute(file);
  module.sAppPath = FromUtf8(path.parent_path().string());
  try {
    module.objWorkspace = General::DatabaseEngine().Workspaces(0);
    module.objDatabase =
        General::DatabaseEngine().OpenDatabase(FromUtf8(path.string()), false, false);
    return true;
  } catch (const RunTimeError& failure) {
    General::ReportError(u"Start ADO", failure);
    return false;
  }
}

// A binary value in hexadecimal, whatever the column's type; anything else
// through the value's text.
std::string FieldText(data::Field& field) {
  if (auto* binary = dynamic_cast<dbengine::BinaryField*>(&field)) {
    if (auto preview = binary->Binary(kShownBytes)) return BinaryText(*preview);
  }
  return CsvValue(field.Value());
}

}  // namespace

int RunQuery(const Arguments& args) {
  const std::string statement = Statement(args);
  StartHost(args);
  const bool opened = args.options.count("--database")
                          ? OpenGivenDatabase(args.Option("--database"))
                          : General::OpenPropertyDatabase();
  if (!opened) return 1;

  std::shared_ptr<data::Recordset> rows;
  Text sql = FromUtf8(statement);
  General::OpenQuery(rows, sql, data::kOpenForwardOnly, data::kReadOnly);
  if (!rows) return 1;  // the data layer has shown and logged why

  const int32_t columns = rows->FieldCount();
  std::string line;
  for (int32_t i = 0; i < columns; ++i)
    line += (i ? "," : "") + CsvValue(Variant(rows->FieldAt(i)->Name()));
  std::puts(line.c_str());
  for (; !General::RecordsetAtEnd(rows); General::RecordsetMoveNext(rows)) {
    line.clear();
    for (int32_t i = 0; i < columns; ++i) line += (i ? "," : "") + FieldText(*rows->FieldAt(i));
    std::puts(line.c_str());
  }
  return ReportedFailures() > 0 ? 1 : 0;  // a row that could not be read was shown
}

}  // namespace qm::cli
