// The preview target: the report is kept in the output folder and shown, in
// a window on a desktop or with the prompt on a terminal (at once finished
// with neither), until its user closes it. Printing from it raises the
// engine's PrintToPrinterButton.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "reportengine/delivery/output_delivery.h"
#include "reportengine/delivery/preview/preview_window.h"
#include "reportengine/delivery/preview_prompt.h"
#include "reportengine/reporter.h"

namespace qm::reportengine {

class PreviewDelivery final : public OutputDelivery {
 public:
  PreviewDelivery(Reporter& reporter, ReportRun& run) : reporter_(reporter), run_(run) {}
  void Deliver(const FinishedReport& report, const Document& document) override;

  // The report asked for from the preview was printed: the prompt that asked
  // has done its job; a window stays until its user closes it.
  void Printed();
  // Whether the prompt or the window is still up.
  bool IsOpen() const;

 private:
  std::optional<std::string> PrintFromWindow();
  void Close();

  Reporter& reporter_;
  ReportRun& run_;
  std::unique_ptr<PreviewPrompt> prompt_;
  std::unique_ptr<preview::PreviewWindow> window_;
};

}  // namespace qm::reportengine
