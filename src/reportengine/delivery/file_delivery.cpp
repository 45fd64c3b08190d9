/*
 * Tells the user where the PDF is and marks the run as finished.
 */
#include "reportengine/delivery/file_delivery.h"

namespace qm::reportengine {

void FileDelivery::Deliver(const FinishedReport&, const Document& document) {
  reporter_.Note("the report is in " + document.pdfPath);
  run_.SetFinished(true);
}

}  // namespace qm::reportengine
