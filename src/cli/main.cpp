// quillmoor: the host's part on Linux. It creates a clsReport, stores the
// report parameters and runs the report, as the property-management
// application does on Windows.
#include <cstdio>
#include <string>

#include "cli/arguments.h"
#include "cli/verbs.h"
#include "core/error.h"

int main(int argc, char** argv) {
  try {
    qm::cli::Arguments args = qm::cli::ParseArguments(argc, argv);
    if (args.Has("--help") || args.verb == "help") {
      std::fputs(qm::cli::UsageText().c_str(), stdout);
      return 0;
    }
    if (args.Has("--version")) {
      std::fputs(qm::cli::VersionText().c_str(), stdout);
      return 0;
    }
    if (args.verb.empty()) {
      std::fputs(qm::cli::UsageText().c_str(), stderr);
      return 2;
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
    std::fprintf(stderr, "quillmoor: %s\n", qm::ErrorLine(failure).c_str());
    return 1;
  }
}
