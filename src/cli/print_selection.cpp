#include "cli/print_selection.h"

#include "data/general.h"
#include "platform/platform.h"
#include "report/sql_text.h"

namespace qm::cli {

namespace {

// Every property in the database, in code order, as the host selects them by
// default.
std::vector<Text> AllPropertyCodes() {
  std::vector<Text> codes;
  if (!General::OpenPropertyDatabase()) return codes;
  std::shared_ptr<data::Recordset> rows;
  Text sql = u"select code from property order by code";
  General::OpenQuery(rows, sql, data::kOpenForwardOnly, data::kReadOnly);
  const Locale locale = platform::UserLocale();
  for (; !General::RecordsetAtEnd(rows); General::RecordsetMoveNext(rows))
    codes.push_back(ToText(rows->Fields(u"code")->Value(), locale));
  return codes;
}

}  // namespace

std::vector<Text> SplitSelection(const std::vector<Text>& codes, size_t longest) {
  std::vector<Text> parts;
  Text list = u"(";
  for (const Text& code : codes) {
    const Text quoted = report::QuoteSqlText(code);
    const bool first = list.size() == 1;
    if (!first && list.size() + 1 + quoted.size() + 1 > longest) {
      parts.push_back(list + u")");
      list = u"(";
    }
    if (list.size() > 1) list += u",";
    list += quoted;
  }
  if (list.size() > 1 || parts.empty()) parts.push_back(list + u")");
  return parts;
}

std::vector<Text> PropertySelections(const Arguments& args) {
  const auto properties = args.All("--property");
  if (!properties.empty() && args.options.count("--select"))
    throw UsageError{"give --property or --select, not both"};
  if (args.options.count("--select")) return {FromUtf8(args.Option("--select"))};
  std::vector<Text> codes;
  if (properties.empty()) {
    codes = AllPropertyCodes();
  } else {
    for (const auto& code : properties) codes.push_back(FromUtf8(code));
  }
  return SplitSelection(codes, kLongestSelection);
}

}  // namespace qm::cli
