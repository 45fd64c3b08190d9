// quillmoor print: stores the report parameters and runs the report.
#include <cstdio>
#include <cstdlib>

#include "cli/print_selection.h"
#include "cli/verbs.h"
#include "core/error.h"
#include "core/oledate.h"
#include "data/general.h"
#include "platform/platform.h"
#include "report/clsReport.h"
#include "report/sql_text.h"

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
  }
  if (args.options.count("--output"))
    setenv("QUILLMOOR_OUTPUT_DIR", args.Option("--output").c_str(), 1);
}

double ParseDate(const std::string& option, const std::string& text, const Locale& locale) {
  try {
    return ToDate(Variant(FromUtf8(text)), locale);
  } catch (const RunTimeError&) {
    throw UsageError{option + " '" + text + "' is not a date: write it in your locale's order (" +
                     ToUtf8(locale.shortDate) + ") or as yyyy-mm-dd"};
  }
}

// One PrintReport over one selection; false when it failed (the failure is
// shown).
bool PrintPart(const Text& name, double from, double to, const Text& selection, bool tax) {
  report::clsReport report;
  report.SetParam(u"DateFrom", Variant::Date(from));
  report.SetParam(u"DateTo", Variant::Date(to));
  report.SetParam(u"sPropertySelect", Variant(selection));
  report.SetParam(u"bTax", Variant(tax));
  try {
    report.PrintReport(name);
    return true;
  } catch (const RunTimeError& failure) {
    std::fprintf(stderr, "quillmoor: error %d: %s\n", failure.Number(),
                 ToUtf8(failure.Description()).c_str());
    if (failure.Number() == err::kInvalidCall && !report::IsValueList(selection))
      std::fprintf(stderr, "quillmoor: the property selection must look like ('A1','B2'), not %s\n",
                   ToUtf8(selection).c_str());
    return false;
  }
}

}  // namespace

int RunPrint(const Arguments& args) {
  AllowOnly(args, {"--from", "--to", "--property", "--select", "--tax", "--target", "--output",
                   "--app-folder"});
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
  const std::vector<Text> selections = PropertySelections(args);

  const Text name = FromUtf8(args.words[0]);
  for (size_t part = 0; part < selections.size(); ++part) {
    if (selections.size() > 1)
      std::fprintf(stderr, "quillmoor: printing part %zu of %zu\n", part + 1, selections.size());
    if (!PrintPart(name, from, to, selections[part], args.Has("--tax"))) {
      if (selections.size() > 1)
        std::fprintf(stderr,
                     "quillmoor: part %zu of %zu failed; the parts after it were not "
                     "printed\n",
                     part + 1, selections.size());
      return 1;
    }
  }

  if (ReportedFailures() > 0 && args.options.count("--select") &&
      selections.front().size() > kLongestSelection)
    std::fprintf(stderr,
                 "quillmoor: the --select list has %zu characters, more than the %zu one "
                 "statement takes; print it in parts (several runs with shorter --select "
                 "lists), or leave --select out to print every property in parts\n",
                 selections.front().size(), kLongestSelection);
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
