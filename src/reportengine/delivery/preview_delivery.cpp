/*
 * Shows the report in a window, else with a terminal prompt, else finishes the run at once; while
 * either is up the run is held unfinished, and its close callback finishes it.
 */
#include "reportengine/delivery/preview_delivery.h"

namespace qm::reportengine {

void PreviewDelivery::Deliver(const FinishedReport& report, const Document& document) {
  // Closing an earlier preview can mark the run finished, so it comes before SetFinished(false).
  Close();
  reporter_.Note("the report is in " + document.pdfPath);
  if (preview::PreviewWindow::DisplayAvailable()) {
    run_.SetFinished(false);
    window_ = std::make_unique<preview::PreviewWindow>(
        document.pdfPath, report.definitionName, [this] { return PrintFromWindow(); },
        [this] { run_.SetFinished(true); });
    return;
  }
  if (!PreviewPrompt::TerminalAvailable()) {
    run_.SetFinished(true);
    return;
  }
  run_.SetFinished(false);
  prompt_ = std::make_unique<PreviewPrompt>([this] { run_.PrintToPrinter(); },
                                            [this] { run_.SetFinished(true); });
}

void PreviewDelivery::Printed() {
  if (prompt_) Close();
}

bool PreviewDelivery::IsOpen() const {
  return (prompt_ && prompt_->IsOpen()) || (window_ && window_->IsOpen());
}

std::optional<std::string> PreviewDelivery::PrintFromWindow() {
  std::optional<std::string> failure = run_.PrintToPrinter();
  // The print run ended the wait for the document; the window still shows
  // it, and the report waits on until it is closed.
  if (window_ && window_->IsOpen()) run_.SetFinished(false);
  return failure;
}

void PreviewDelivery::Close() {
  if (window_) {
    window_->Close();
    window_.reset();
  }
  if (!prompt_) return;
  // The prompt's destructor drops onClose, so a reset without this Close would leave the run
  // waiting.
  prompt_->Close();
  prompt_.reset();
}

}  // namespace qm::reportengine
