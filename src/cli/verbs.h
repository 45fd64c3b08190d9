// The command's verbs. Each returns the exit status; a RunTimeError that
// leaves a verb is reported by main.
#pragma once

#include <memory>
#include <string>

#include "cli/arguments.h"
#include "reportengine/delivery/delivery.h"

namespace qm::cli {

int RunPrint(const Arguments& args);
int RunInputs(const Arguments& args);
int RunQuery(const Arguments& args);
int RunSettings(const Arguments& args);
int RunSendOutbox(const Arguments& args);

// Writes the summary of the run's e-mail (if it had any) to standard error;
// 1 when a message that was to be sent was not, else 0.
int ReportMailSummary();

// Installs the POSIX platform, registers our report and database engines
// under their ProgIDs, and sets the application folder (ChooseAppFolder).
// Each report engine delivers as the environment says, under `delivery`'s
// overrides as they stand when the component makes it.
void StartHost(const Arguments& args,
               std::shared_ptr<const reportengine::DeliveryOverrides> delivery = nullptr);

// The folder --output names; an empty one is the current folder, as an
// empty QUILLMOOR_OUTPUT_DIR is.
std::string OutputFolder(const Arguments& args);

// How many message boxes the component has shown since the host started:
// each is a failure it reported and went on from.
int ReportedFailures();
// The first failure the component showed, as one line; empty when none.
std::string FirstReportedFailure();

}  // namespace qm::cli
