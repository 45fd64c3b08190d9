// quillmoor print: stores the report parameters and runs the report.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/print_checks.h"
#include "cli/print_selection.h"
#include "cli/verbs.h"
#include "core/error.h"
#include "core/oledate.h"
#include "data/general.h"
#include "platform/platform.h"
#include "posix/regular_file.h"
#include "report/clsReport.h"
#include "report/engine.h"
#include "report/sql_text.h"
#include "reportengine/delivery/delivery.h"

namespace qm::cli {

namespace {

// Lines may quote the database's values: control characters, which could
// drive the terminal, are shown as "?".
void Say(const std::string& line) {
  std::fprintf(stderr, "quillmoor: %s\n", WithoutControls(line).c_str());
}

// The engine takes its starting target and output folder from the
// command's options over the environment. Only the targets the engine knows
// are taken: any other number would print to a file without a word.
reportengine::DeliveryOverrides DeliveryOptions(const Arguments& args) {
  reportengine::DeliveryOverrides overrides;
  const std::string target = args.Option("--target");
  if (!target.empty()) {
    using report::OutputTarget;
    static const std::pair<const char*, OutputTarget> kTargets[] = {
        {"preview", OutputTarget::kPreview}, {"file", OutputTarget::kFile},
        {"printer", OutputTarget::kPrinter}, {"email", OutputTarget::kEmail},
        {"7", OutputTarget::kEmailText},     {"outbox", OutputTarget::kOutbox}};
    std::optional<OutputTarget> chosen;
    for (const auto& [name, value] : kTargets)
      if (target == name || target == std::to_string(report::TargetNumber(value))) chosen = value;
    if (!chosen)
      throw UsageError{
          "--target takes preview (0), file (1), printer (2), email (6), 7 (e-mail with the "
          "report as its text) or outbox (8), not '" +
          target + "'"};
    overrides.startTarget = report::TargetNumber(*chosen);
    // Only the printer, and the preview's print key, print.
    const bool prints = *chosen == OutputTarget::kPreview || *chosen == OutputTarget::kPrinter;
    for (const char* option : {"--printer", "--copies"}) {
      if (!prints && args.options.count(option))
        throw UsageError{std::string(option) + " is for --target printer or preview, not " +
                         target};
    }
  }
  if (args.options.count("--output")) overrides.outputDir = OutputFolder(args);
  if (args.options.count("--printer")) {
    const std::string printer = args.Option("--printer");
    if (printer.empty() || printer.front() == '-')
      throw UsageError{"--printer takes the name of a printer queue, not '" + printer + "'"};
    overrides.printer = printer;
  }
  if (args.options.count("--copies")) {
    const std::string copies = args.Option("--copies");
    const bool number = !copies.empty() && copies.size() <= 9 &&
                        copies.find_first_not_of("0123456789") == std::string::npos;
    if (!number || std::stoi(copies) < 1 || std::stoi(copies) > reportengine::kMostCopies)
      throw UsageError{"--copies takes a number from 1 to " +
                       std::to_string(reportengine::kMostCopies) + ", not '" + copies + "'"};
    overrides.copies = std::stoi(copies);
  }
  return overrides;
}

// The print job's title names the report and its period.
std::string PrintJobTitle(const std::string& report, double from, double to) {
  return report + " " + IsoDate(from) + " to " + IsoDate(to);
}

double ParseDate(const std::string& option, const std::string& text, const Locale& locale) {
  try {
    return ToDate(Variant(FromUtf8(text)), locale);
  } catch (const RunTimeError&) {
    throw UsageError{option + " '" + text + "' is not a date: write it in your locale's order (" +
                     ToUtf8(locale.shortDate) + ") or as yyyy-mm-dd"};
  }
}

// A pipe, a device or a folder in the definition's place counts as no file
// for the component, which then prints nothing: the command says what
// stands there instead.
std::string DefinitionRefusal(const Text& definition) {
  const std::string refusal = posix::NotRegularFile(ToUtf8(definition));
  if (refusal.empty()) return {};
  return "the report definition " + ToUtf8(definition) + " is " + refusal +
         ", not an ordinary file";
}

// The last line of a failed run names its first cause: a failure the
// component showed and went on from comes before the object error (91) it
// leads to.
int ReportFailure(const RunTimeError& failure, const PrintRequest& request) {
  Say(ErrorLine(failure));
  if (failure.Number() == err::kInvalidCall && !report::IsValueList(request.selection)) {
    Say("the property selection must look like ('A1','B2'), not " + ToUtf8(request.selection));
    return 1;
  }
  if (const std::string cause = CauseInData(failure, request); !cause.empty()) {
    Say(cause);
  } else if (const std::string first = FirstReportedFailure();
             !first.empty() && failure.Number() == err::kObjectNotSet) {
    Say("the report stopped because of the first failure shown above: " + first);
  }
  return 1;
}

}  // namespace

int RunPrint(const Arguments& args) {
  if (args.words.size() != 1) throw UsageError{"print takes one report NAME"};
  const auto delivery = std::make_shared<reportengine::DeliveryOverrides>(DeliveryOptions(args));
  StartHost(args, delivery);

  // The period defaults to the last full calendar year.
  const Locale locale = platform::UserLocale();
  const int lastYear = PartsFromOleDate(platform::Time().Now()).year - 1;
  const double from = args.options.count("--from")
                          ? ParseDate("--from", args.Option("--from"), locale)
                          : OleDateFromParts({lastYear, 1, 1});
  const double to = args.options.count("--to") ? ParseDate("--to", args.Option("--to"), locale)
                                               : OleDateFromParts({lastYear, 12, 31});
  if (from > to)
    throw UsageError{"the period starts on " + IsoDate(from) + ", after its end on " + IsoDate(to) +
                     ": give a --from that is not after --to"};

  const Text name = FromUtf8(args.words[0]);
  const Text definition = platform::JoinPath(platform::Self().Folder(), name + u".rdn");
  if (const std::string refusal = DefinitionRefusal(definition); !refusal.empty()) {
    Say(refusal);
    return 1;
  }

  const std::vector<Text> selections = PropertySelections(args);
  // Every property of an empty table is no property: the statement the
  // component would run for it fails without saying why.
  const bool everyProperty = !args.options.count("--select") && args.All("--property").empty();
  if (everyProperty && selections.size() == 1 && selections.front() == u"()") {
    if (ReportedFailures() > 0) {
      Say("no report was printed: " + FirstReportedFailure());
    } else {
      Say("no report was printed: the property table has no rows, so there is no property to "
          "report on");
    }
    return 1;
  }
  // Known only now, before the first PrintReport makes an engine.
  delivery->printTitle = PrintJobTitle(args.words[0], from, to);

  // A selection longer than one statement holds is printed in parts, one
  // PrintReport each, in code order.
  std::vector<PrintRequest> requests;
  for (size_t part = 0; part < selections.size(); ++part) {
    if (selections.size() > 1)
      Say("printing part " + std::to_string(part + 1) + " of " + std::to_string(selections.size()));
    report::clsReport report;
    report.SetParam(u"DateFrom", Variant::Date(from));
    report.SetParam(u"DateTo", Variant::Date(to));
    report.SetParam(u"sPropertySelect", Variant(selections[part]));
    report.SetParam(u"bTax", Variant(args.Has("--tax")));
    requests.push_back(PrintRequest{selections[part], from, to, args.Has("--tax"),
                                    report.NumberFormatWithComma()});
    try {
      report.PrintReport(name);
    } catch (const RunTimeError& failure) {
      ReportMailSummary();
      if (selections.size() > 1)
        Say("part " + std::to_string(part + 1) + " of " + std::to_string(selections.size()) +
            " failed; the parts after it were not printed");
      return ReportFailure(failure, requests.back());
    }
  }
  // What the e-mails of the run became, last, where it is seen.
  const int mailStatus = ReportMailSummary();

  if (ReportedFailures() > 0 && args.options.count("--select") &&
      selections.front().size() > kLongestSelection)
    Say("the --select list has " + std::to_string(selections.front().size()) +
        " characters, more than the " + std::to_string(kLongestSelection) +
        " one statement takes; print it in parts (several runs with shorter --select lists), "
        "or leave --select out to print every property in parts");
  if (ReportedFailures() > 0) {
    Say("the report met " + std::to_string(ReportedFailures()) + " failure" +
        (ReportedFailures() == 1 ? "" : "s") +
        ", shown above and written to the error log in the data folder; what was printed may be "
        "incomplete");
    if (const std::string first = FirstReportedFailure(); !first.empty())
      Say("the first: " + first);
    for (const PrintRequest& request : requests) {
      if (const std::string unreadable = UnreadableExpenses(request); !unreadable.empty()) {
        Say(unreadable);
        break;
      }
    }
    return 1;
  }

  // The component prints nothing, successfully, without its definition.
  if (!platform::Files().IsOrdinaryFile(definition)) {
    Say("no report was printed: " + ToUtf8(name) + ".rdn is not in the application folder " +
        ToUtf8(platform::Self().Folder()));
    return mailStatus;
  }

  // What was asked for and is not in the data is the user's to mend.
  std::vector<std::string> missing;
  // Each part asks the same of the groups: that is said once.
  for (const PrintRequest& request : requests)
    for (std::string& line : MissingData(request))
      if (std::find(missing.begin(), missing.end(), line) == missing.end())
        missing.push_back(std::move(line));
  for (const std::string& line : missing) Say(line);
  return missing.empty() ? mailStatus : 1;
}

}  // namespace qm::cli
