#include "cli/print_checks.h"

#include <functional>
#include <set>

#include "core/format.h"
#include "data/general.h"
#include "dbengine/jet_errors.h"
#include "platform/platform.h"
#include "report/sql_text.h"
#include "report/values.h"

namespace qm::cli {

namespace {

using Rows = std::shared_ptr<data::Recordset>;

// A statement on the database the run used, prepared as the report's are;
// nullptr when there is none or the statement fails.
Rows Query(Text sql) {
  const std::shared_ptr<data::Database> database = General::Module().objDatabase;
  if (!database) return nullptr;
  try {
    General::PrepareSql(sql);
    return database->OpenRecordset(sql, data::kOpenForwardOnly, data::kReadOnly);
  } catch (const RunTimeError&) {
    return nullptr;
  }
}

Variant Column(data::Recordset& rows, const char16_t* name) { return rows.Fields(name)->Value(); }

// Runs `each` on the rows until it answers false; false when a step fails.
bool ForEachRow(const Rows& rows, const std::function<bool(data::Recordset&)>& each) {
  if (!rows) return false;
  try {
    for (; !rows->Eof(); rows->MoveNext())
      if (!each(*rows)) break;
    return true;
  } catch (const RunTimeError&) {
    return false;
  }
}

std::string Quoted(const Text& text) { return "'" + ToUtf8(text) + "'"; }

std::string Ordinal(int n) {
  const int lastTwo = n % 100, last = n % 10;
  const char* suffix = (lastTwo >= 11 && lastTwo <= 13) ? "th"
                       : last == 1                      ? "st"
                       : last == 2                      ? "nd"
                       : last == 3                      ? "rd"
                                                        : "th";
  return std::to_string(n) + suffix;
}

// What the column holds, as the user would look for it in the table.
std::string Holding(const Variant& value, const Locale& locale) {
  if (value.IsNull() || value.IsEmpty()) return "is empty (Null)";
  std::string text;
  try {
    text = ToUtf8(ToText(value, locale));
  } catch (const RunTimeError&) {
    return "holds a value that has no text form";
  }
  if (value.Type() == VarType::String) return "holds the text \"" + text + "\"";
  return "holds " + text;
}

std::string OptionsRowMissing() {
  bool empty = false;
  if (!ForEachRow(Query(u"select count(*) as n from options"), [&](data::Recordset& rows) {
        empty = ToDouble(Column(rows, u"n"), EnglishUsLocale()) == 0;
        return false;
      }))
    return {};
  if (!empty) return {};
  return "the options table has no row: the letterhead reads PrintName, PrintAddress, "
         "CompanyName and Address1 to Address3 from its first row (see docs/database.md)";
}

// The conversions a listed expense goes through in the report, column by
// column, in the report's order: the first column whose value fails, or
// nullptr.
const char16_t* FailingColumn(data::Recordset& row, const PrintRequest& request,
                              const Locale& locale, RunTimeError* failure) {
  const char16_t* column = u"taxable_yn";
  try {
    const bool listed = request.tax || report::IsOn(Column(row, column), locale);
    if (!listed) return nullptr;
    column = u"date";
    Format(Column(row, column), u"Short Date", locale);
    column = u"amount";
    Format(Column(row, column), request.numberFormat, locale);
    for (const char16_t* text : {u"expense group", u"your reference", u"payee", u"description"}) {
      column = text;
      ToText(Column(row, column), locale);
    }
    column = u"amount";
    ToDouble(Column(row, column), locale);
    return nullptr;
  } catch (const RunTimeError& error) {
    *failure = error;
    return column;
  }
}

// The codes of the selected properties the report lists, in its order;
// nothing when they cannot be read.
std::vector<Text> ListedCodes(const PrintRequest& request, const Locale& locale) {
  std::vector<Text> codes;
  if (!ForEachRow(Query(report::PropertyStatement(request.selection)), [&](data::Recordset& rows) {
        codes.push_back(ToText(Column(rows, u"code"), locale));
        return true;
      }))
    return {};
  return codes;
}

// The first expense row of the selection whose value stops the report.
std::string BadValue(const PrintRequest& request) {
  const Locale locale = platform::UserLocale();
  const std::vector<Text> codes = ListedCodes(request, locale);
  for (const Text& code : codes) {
    std::string found;
    int position = 0;
    ForEachRow(Query(report::ExpenseStatement(code, request.from, request.to)),
               [&](data::Recordset& row) {
                 ++position;
                 RunTimeError failure(0, u"");
                 const char16_t* column = FailingColumn(row, request, locale, &failure);
                 if (column == nullptr) return true;
                 found = "property " + Quoted(code) + ", its " + Ordinal(position) +
                         " expense of the period in date order: column " + ToUtf8(column) + " " +
                         Holding(Column(row, column), locale) + " (" + ErrorLine(failure) + ")";
                 return false;
               });
    if (!found.empty()) return "the report cannot use a value in the expenses table: " + found;
  }
  return {};
}

}  // namespace

std::string UnreadableExpenses(const PrintRequest& request) {
  const Locale locale = platform::UserLocale();
  const std::vector<Text> codes = ListedCodes(request, locale);
  const std::shared_ptr<data::Database> database = General::Module().objDatabase;
  if (!database) return {};
  for (const Text& code : codes) {
    // Opened here rather than through Query: the failure's own words are
    // what the user needs, and opening reads the first row.
    try {
      Text sql = report::ExpenseStatement(code, request.from, request.to);
      General::PrepareSql(sql);
      const Rows rows = database->OpenRecordset(sql, data::kOpenForwardOnly, data::kReadOnly);
      for (; !rows->Eof(); rows->MoveNext()) {
      }
    } catch (const RunTimeError& failure) {
      return "the expenses of property " + Quoted(code) + " cannot be read: " + ErrorLine(failure);
    }
  }
  return {};
}

std::vector<std::string> MissingData(const PrintRequest& request) {
  std::vector<std::string> lines;
  const Locale locale = platform::UserLocale();

  // Codes compare without letter case, as the database compares them.
  std::set<Text> known;
  std::vector<std::pair<Text, Text>> ownerless;  // property, owner code
  const Text sql =
      u"select property.code as pcode, property.ownercode as ocode, owner.code as known "
      u"from property left outer join owner on property.ownercode = owner.code "
      u"where property.code in " +
      request.selection;
  const bool listed = ForEachRow(Query(sql), [&](data::Recordset& rows) {
    const Text code = ToText(Column(rows, u"pcode"), locale);
    known.insert(FoldCase(code));
    if (Column(rows, u"known").IsNull())
      ownerless.emplace_back(code, ToText(Column(rows, u"ocode"), locale));
    return true;
  });
  if (listed) {
    for (const Text& code : report::ValueListCodes(request.selection))
      if (!known.count(FoldCase(code)))
        lines.push_back("no property has the code " + Quoted(code) + " in the property table");
    for (const auto& [code, owner] : ownerless)
      lines.push_back("property " + Quoted(code) + " is left out: its owner code " + Quoted(owner) +
                      " is not in the owner table");
  }

  bool noGroup = false;
  if (ForEachRow(Query(u"select count(*) as n from glcodes where type = 2"),
                 [&](data::Recordset& rows) {
                   noGroup = ToDouble(Column(rows, u"n"), EnglishUsLocale()) == 0;
                   return false;
                 }) &&
      noGroup)
    lines.push_back(
        "no expense group in the glcodes table has type 2, the kind the report lists, so no "
        "expense can be printed");
  return lines;
}

std::string CauseInData(const RunTimeError& failure, const PrintRequest& request) {
  switch (failure.Number()) {
    case dbengine::jet::kNoCurrentRecord:
      return OptionsRowMissing();
    case err::kTypeMismatch:
    case err::kInvalidUseOfNull:
      return BadValue(request);
    default:
      return {};
  }
}

}  // namespace qm::cli
