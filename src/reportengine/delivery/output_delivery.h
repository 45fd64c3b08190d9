// The one interface through which the engine hands a finished report to its
// output target at EndReport. Each target's delivery is a unit of its own
// (file, preview, printer, e-mail); deliveries.h holds one of each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "reportengine/delivery/delivery.h"
#include "reportengine/delivery/pending_file.h"

namespace qm::reportengine {

// What the engine knows of a finished report.
struct FinishedReport {
  PendingFile* file = nullptr;  // complete, not named yet, open while it is delivered
  std::string definitionName;   // the name of the definition it was printed from
  std::string titleLine;        // what it is about, as its header shows it ("" when none)
  std::string plainText;        // its text, when the delivery asked for it
  std::string mailNote;         // the definition's note for an e-mail body ("" for the default)
  std::string recipient;        // the e-mail address the host gave
  std::string subject;          // and the subject
};

// What a delivery may ask of the engine whose report it delivers.
class ReportRun {
 public:
  // Whether the host's wait for the report is over (Report::Finished).
  virtual void SetFinished(bool finished) = 0;
  // Raises the engine's PrintToPrinterButton, on which the host prints the
  // report again, on the printer; answers the first receiver's failure.
  virtual std::optional<std::string> PrintToPrinter() = 0;

 protected:
  ~ReportRun() = default;
};

class OutputDelivery {
 public:
  virtual ~OutputDelivery() = default;
  // Before the first section of a document is printed: a setting this
  // delivery cannot use stops the run here, before anything is written.
  virtual void CheckBeforePrinting() {}
  // Whether the report's plain text is to be kept while it is printed.
  virtual bool NeedsPlainText() const { return false; }
  // Gives the finished file its name in the output folder.
  virtual Document Publish(const FinishedReport& report);
  // Hands the named document to the target.
  virtual void Deliver(const FinishedReport& report, const Document& document) = 0;
};

// The report's file named "<definition>-<NNNN>[-<recipient>].pdf"
// (output_files.h), as the document the deliveries hand on.
Document PublishedDocument(const FinishedReport& report, std::string_view recipient);

}  // namespace qm::reportengine
