// quillmoor print: stores the report parameters and runs the report.
#include <cstdio>
#include <cstdlib>

#include "cli/verbs.h"
#include "core/error.h"
#include "core/oledate.h"
#include "data/general.h"
#include "platform/platform.h"
#include "report/clsReport.h"
#include "report/sql_text.h"
#include "reportengine/delivery.h"

namespace qm::cli {

namespace {

// The engine takes its starting target and output folder from its
// configuration when it is created.
void ConfigureEngine(const Arguments& args) {
  const std::string target = args.Option("--target");
  if (!target.empty()) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"preview", "0"}, {"file", "1"}, {"printer", "2"}, {"email", "6"}, {"outbox", "8"}};
    std::string number = target;
    for (const auto& [name, value] : kNames)
      if (target == name) number = value;
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
      throw UsageError{"--target takes preview, file, printer, email, outbox or a number, not '" +
                       target + "'"};
    setenv("QUILLMOOR_OUTPUT_TARGET", number.c_str(), 1);
    // Only the printer, and the preview's print key, print.
    const bool prints = number == "0" || number == "2";
    for (const char* option : {"--printer", "--copies"}) {
      if (!prints && args.options.count(option))
        throw UsageError{std::string(option) + " is for --target printer or preview, not " +
                         target};
    }
  }
  if (args.options.count("--output"))
    setenv("QUILLMOOR_OUTPUT_DIR", args.Option("--output").c_str(), 1);
  if (args.options.count("--printer")) {
    const std::string printer = args.Option("--printer");
    if (printer.empty() || printer.front() == '-')
      throw UsageError{"--printer takes the name of a printer queue, not '" + printer + "'"};
    setenv("QUILLMOOR_PRINTER", printer.c_str(), 1);
  }
  if (args.options.count("--copies")) {
    const std::string copies = args.Option("--copies");
    const bool number = !copies.empty() && copies.size() <= 9 &&
                        copies.find_first_not_of("0123456789") == std::string::npos;
    if (!number || std::stoi(copies) < 1 || std::stoi(copies) > reportengine::kMostCopies)
      throw UsageError{"--copies takes a number from 1 to " +
                       std::to_string(reportengine::kMostCopies) + ", not '" + copies + "'"};
    setenv("QUILLMOOR_COPIES", copies.c_str(), 1);
  }
}

// The print job's title names the report and its period.
void TitlePrintJob(const std::string& report, double from, double to) {
  const std::string title = report + " " + IsoDate(from) + " to " + IsoDate(to);
  setenv("QUILLMOOR_PRINT_TITLE", title.c_str(), 1);
}

double ParseDate(const std::string& option, const std::string& text, const Locale& locale) {
  try {
    return ToDate(Variant(FromUtf8(text)), locale);
  } catch (const RunTimeError&) {
    throw UsageError{option + " '" + text + "' is not a date: write it in your locale's order (" +
                     ToUtf8(locale.shortDate) + ") or as yyyy-mm-dd"};
  }
}

// Every property in the database, as the host selects them by default.
Text AllProperties() {
  Text list = u"(";
  if (General::OpenPropertyDatabase()) {
    std::shared_ptr<data::Recordset> codes;
    Text sql = u"select code from property";
    General::OpenQuery(codes, sql, data::kOpenForwardOnly, data::kReadOnly);
    for (; !General::RecordsetAtEnd(codes); General::RecordsetMoveNext(codes)) {
      if (list.size() > 1) list += u",";
      list += report::QuoteSqlText(ToText(codes->Fields(u"code")->Value(), platform::UserLocale()));
    }
  }
  return list + u")";
}

Text Selection(const Arguments& args) {
  const auto properties = args.All("--property");
  if (!properties.empty() && args.options.count("--select"))
    throw UsageError{"give --property or --select, not both"};
  if (args.options.count("--select")) return FromUtf8(args.Option("--select"));
  if (properties.empty()) return AllProperties();
  Text list = u"(";
  for (const auto& code : properties) {
    if (list.size() > 1) list += u",";
    list += report::QuoteSqlText(FromUtf8(code));
  }
  return list + u")";
}

}  // namespace

int RunPrint(const Arguments& args) {
  if (args.words.size() != 1) throw UsageError{"print takes one report NAME"};
  ConfigureEngine(args);
  StartHost(args);

  // The period defaults to the last full calendar year.
  const Locale locale = platform::UserLocale();
  const int lastYear = PartsFromOleDate(platform::Time().Now()).year - 1;
  const double from = args.options.count("--from")
                          ? ParseDate("--from", args.Option("--from"), locale)
                          : OleDateFromParts({lastYear, 1, 1});
  const double to = args.options.count("--to") ? ParseDate("--to", args.Option("--to"), locale)
                                               : OleDateFromParts({lastYear, 12, 31});
  const Text selection = Selection(args);
  TitlePrintJob(args.words[0], from, to);

  report::clsReport report;
  report.SetParam(u"DateFrom", Variant::Date(from));
  report.SetParam(u"DateTo", Variant::Date(to));
  report.SetParam(u"sPropertySelect", Variant(selection));
  report.SetParam(u"bTax", Variant(args.Has("--tax")));

  const Text name = FromUtf8(args.words[0]);
  try {
    report.PrintReport(name);
  } catch (const RunTimeError& failure) {
    std::fprintf(stderr, "quillmoor: error %d: %s\n", failure.Number(),
                 ToUtf8(failure.Description()).c_str());
    if (failure.Number() == err::kInvalidCall && !report::IsValueList(selection))
      std::fprintf(stderr, "quillmoor: the property selection must look like ('A1','B2'), not %s\n",
                   ToUtf8(selection).c_str());
    return 1;
  }

  if (ReportedFailures() > 0) {
    std::fprintf(stderr,
                 "quillmoor: the report met %d failure%s, shown above and written to the error "
                 "log in the data folder; what was printed may be incomplete\n",
                 ReportedFailures(), ReportedFailures() == 1 ? "" : "s");
    return 1;
  }

  // The component prints nothing, successfully, without its definition.
  const Text definition = platform::JoinPath(platform::Self().Folder(), name + u".rdn");
  if (!platform::Files().IsOrdinaryFile(definition))
    std::fprintf(stderr,
                 "quillmoor: no report was printed: %s.rdn is not in the application "
                 "folder %s\n",
                 ToUtf8(name).c_str(), ToUtf8(platform::Self().Folder()).c_str());
  return 0;
}

}  // namespace qm::cli
