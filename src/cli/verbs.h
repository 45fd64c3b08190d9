// The command's verbs. Each returns the exit status; a RunTimeError that
// leaves a verb is reported by main.
#pragma once

#include "cli/arguments.h"

namespace qm::cli {

int RunPrint(const Arguments& args);
int RunInputs(const Arguments& args);
int RunQuery(const Arguments& args);
int RunSettings(const Arguments& args);

// Installs the POSIX platform, registers our report and database engines
// under their ProgIDs, and sets the application folder (ChooseAppFolder).
void StartHost(const Arguments& args);

// How many message boxes the component has shown since the host started:
// each is a failure it reported and went on from.
int ReportedFailures();

// Fails with a UsageError naming any option the verb does not take.
void AllowOnly(const Arguments& args, std::initializer_list<const char*> allowed);

}  // namespace qm::cli
