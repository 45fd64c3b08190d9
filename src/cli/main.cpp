// quillmoor: the host's part on Linux. It creates a clsReport, stores the
// report parameters and runs the report, as the property-management
// application does on Windows.
#include <cstdio>
#include <string>

#include "cli/arguments.h"
#include "cli/verbs.h"
#include "core/error.h"

namespace {

// clang-format off (it takes the quotes inside the raw string for its end)
constexpr char kHelp[] = R"HELP(usage: quillmoor VERB [options]

  print NAME        run the report NAME (its definition NAME.rdn is in the
                    application folder)
      --from DATE       first day of the period (default: 1 January of last year)
      --to DATE         last day of the period (default: 31 December of last year)
      --property CODE   a property to report on; may be repeated
      --select LIST     the selection as an SQL list, e.g. "('A1','B2')"
                        (default: every property in the database)
      --tax             list every expense, not only the taxable ones
      --target T        preview, file, printer, email, outbox, or a number
      --output DIR      where PDFs and the outbox go
  inputs [NAME...]  which of the host's parameter inputs the report uses
  query SQL         run one statement through the component's data layer and
                    print the rows as CSV
      --database FILE   the database file (default: as a report finds it)
  settings get SECTION KEY [--machine | --user]
  settings set SECTION KEY VALUE [--machine]
                    read or write the host's settings
  send-outbox       send the messages kept in the outbox, moving each one sent
                    to outbox/sent/
      --output DIR      the folder that holds outbox/

  --app-folder DIR  the application folder (definitions, default logo, and the
                    default data folder); by default the program's folder
  --help            this text

Dates are read in your locale's order (e.g. 31/12/2024) or as 2024-12-31.
)HELP";
// clang-format on

}  // namespace

int main(int argc, char** argv) {
  try {
    qm::cli::Arguments args = qm::cli::ParseArguments(argc, argv);
    if (args.Has("--help") || args.verb.empty() || args.verb == "help") {
      std::fputs(kHelp, args.verb.empty() && !args.Has("--help") ? stderr : stdout);
      return args.verb.empty() && !args.Has("--help") ? 2 : 0;
    }
    if (args.verb == "print") return qm::cli::RunPrint(args);
    if (args.verb == "inputs") return qm::cli::RunInputs(args);
    if (args.verb == "query") return qm::cli::RunQuery(args);
    if (args.verb == "settings") return qm::cli::RunSettings(args);
    if (args.verb == "send-outbox") return qm::cli::RunSendOutbox(args);
    throw qm::cli::UsageError{"unknown verb '" + args.verb + "'"};
  } catch (const qm::cli::UsageError& usage) {
    std::fprintf(stderr, "quillmoor: %s (see quillmoor --help)\n", usage.message.c_str());
    return 2;
  } catch (const qm::RunTimeError& failure) {
    std::fprintf(stderr, "quillmoor: error %d: %s\n", failure.Number(),
                 qm::ToUtf8(failure.Description()).c_str());
    return 1;
  }
}
