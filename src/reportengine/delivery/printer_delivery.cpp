/*
 * Runs the print command while the run is marked unfinished, notes each warning line and the
 * outcome, then finishes the run.
 */
#include "reportengine/delivery/printer_delivery.h"

#include <algorithm>

namespace qm::reportengine {

void PrinterDelivery::Deliver(const FinishedReport&, const Document& document) {
  run_.SetFinished(false);
  const PrintedJob job = PrintDocument(config_, document);
  for (size_t start = 0; start < job.warning.size();) {
    // On the last line find gives npos, which min turns into the size.
    const size_t end = std::min(job.warning.find('\n', start), job.warning.size());
    if (end > start) reporter_.Note(job.warning.substr(start, end - start));
    start = end + 1;
  }
  reporter_.Note(job.said);
  run_.SetFinished(true);
  preview_.Printed();
}

}  // namespace qm::reportengine
