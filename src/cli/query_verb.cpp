// quillmoor query: one statement through the component's own data layer,
// prepared and translated as the report's statements are, printed as CSV.
#include <cstdio>
#include <filesystem>

#include "cli/verbs.h"
#include "core/oledate.h"
#include "data/general.h"
#include "platform/platform.h"

namespace qm::cli {

namespace {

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
    module.objWorkspace = General::Engine().Workspaces(0);
    module.objDatabase = General::Engine().OpenDatabase(FromUtf8(path.string()), false, false);
    return true;
  } catch (const RunTimeError& failure) {
    General::ReportError(u"Start ADO", failure);
    return false;
  }
}

}  // namespace

int RunQuery(const Arguments& args) {
  if (args.words.size() != 1) throw UsageError{"query takes one SQL statement"};
  StartHost(args);
  const bool opened = args.options.count("--database")
                          ? OpenGivenDatabase(args.Option("--database"))
                          : General::OpenPropertyDatabase();
  if (!opened) return 1;

  std::shared_ptr<data::Recordset> rows;
  Text sql = FromUtf8(args.words[0]);
  General::OpenQuery(rows, sql, data::kOpenForwardOnly, data::kReadOnly);
  if (!rows) return 1;  // the data layer has shown and logged why

  const int32_t columns = rows->FieldCount();
  std::string line;
  for (int32_t i = 0; i < columns; ++i)
    line += (i ? "," : "") + CsvValue(Variant(rows->FieldAt(i)->Name()));
  std::puts(line.c_str());
  for (; !General::RecordsetAtEnd(rows); General::RecordsetMoveNext(rows)) {
    line.clear();
    for (int32_t i = 0; i < columns; ++i)
      line += (i ? "," : "") + CsvValue(rows->FieldAt(i)->Value());
    std::puts(line.c_str());
  }
  return 0;
}

}  // namespace qm::cli
