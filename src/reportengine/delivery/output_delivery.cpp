/*
 * Names a finished report's file and gathers what a delivery hands on into one Document.
 */
#include "reportengine/delivery/output_delivery.h"

#include "reportengine/delivery/output_files.h"

namespace qm::reportengine {

Document PublishedDocument(const FinishedReport& report, std::string_view recipient) {
  // Publishing comes first, as the path and title are known only once a number has been taken.
  const OutputName name = PublishReport(*report.file, report.definitionName, recipient);
  Document document;
  document.pdfPath = name.path;
  document.pdfFile = report.file->Descriptor();
  document.title = name.title;
  document.titleLine = report.titleLine;
  document.plainText = report.plainText;
  document.mailNote = report.mailNote;
  return document;
}

Document OutputDelivery::Publish(const FinishedReport& report) {
  return PublishedDocument(report, {});
}

}  // namespace qm::reportengine
