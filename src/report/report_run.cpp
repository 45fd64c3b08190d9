// The report run: PrintReport and the engine's print-to-printer event.
#include "core/error.h"
#include "data/general.h"
#include "platform/platform.h"
#include "report/clsReport.h"

namespace qm::report {

void clsReport::PrintReport(const Text& ReportFilename) {
  // The name is stored even when its definition turns out to be missing.
  sReportFilename = ReportFilename;

  // A definition that is missing, hidden or not a file means nothing
  // to print.
  const Text definition = platform::JoinPath(platform::Self().Folder(), ReportFilename + u".rdn");
  if (!platform::Files().IsOrdinaryFile(definition)) return;

  // The data layer reports its own failures; the run goes on regardless.
  General::OpenPropertyDatabase();

  // A new engine object, connected to this object's events.
  std::shared_ptr<Report> engine =
      std::dynamic_pointer_cast<Report>(platform::Objects().Create(kEngineProgId));
  if (!engine) throw RuntimeError(err::kNoInterface);
  set_objReport(std::move(engine));

  BuildExpenseReport(ReportFilename);
}

void clsReport::objReport_PrintToPrinterButton() {
  ReportEngine()->SetOutputTarget(TargetNumber(OutputTarget::kPrinter));
  // A copy: a later PrintReport may store another name while this run waits.
  const Text name = sReportFilename;
  BuildExpenseReport(name);
}

}  // namespace qm::report
