#include "reportengine/delivery/printer_delivery.h"

namespace qm::reportengine {

void PrinterDelivery::Deliver(const FinishedReport&, const Document& document) {
  run_.SetFinished(false);
  reporter_.Note(PrintDocument(config_, document));
  run_.SetFinished(true);
  preview_.Printed();
}

}  // namespace qm::reportengine
