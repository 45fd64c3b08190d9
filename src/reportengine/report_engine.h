// Our report engine: a loaded definition and the document being printed
// (sections, fields, pages), handed at EndReport to the delivery of its
// output target (delivery/deliveries.h), and the engine's event.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/last_hit.h"
#include "report/engine.h"
#include "reportengine/definition/definition.h"
#include "reportengine/delivery/deliveries.h"
#include "reportengine/delivery/delivery.h"
#include "reportengine/delivery/output_delivery.h"
#include "reportengine/delivery/pending_file.h"
#include "reportengine/document_builder.h"
#include "reportengine/layout_stage.h"
#include "reportengine/report_events.h"
#include "reportengine/report_model.h"
#include "reportengine/reporter.h"
#include "reportengine/text/text_fit.h"

namespace qm::reportengine {

class ReportEngine : public report::Report,
                     public std::enable_shared_from_this<ReportEngine>,
                     private ReportRun {
 public:
  // Progress and notes go to `reporter` (the standard error's by default).
  explicit ReportEngine(DeliveryConfig config,
                        std::shared_ptr<Reporter> reporter = StandardErrorReporter());
  ~ReportEngine() override;

  int16_t LoadDefinition(Text& path) override;
  std::shared_ptr<report::ReportSection> Section(const Variant& name) override;
  int32_t OutputTarget() override { return target_; }
  void SetOutputTarget(int32_t target) override { target_ = target; }
  void PrintSection(const Text& name) override;
  void EndReport() override;
  void NewPage() override;
  void FitText(report::ReportField& field, Text& text, Text& rest) override;
  void FitSharedText(report::ReportField& field, SharedText& text, SharedText& rest) override;
  bool Finished() override { return finished_; }
  void SetEmailSubject(const Text& subject) override { emailSubject_ = subject; }
  void SetEmailAddress(const Text& address) override { emailAddress_ = address; }
  std::unique_ptr<report::EventConnection> Connect(report::ReportEvents& receiver) override;

  // Raises PrintToPrinterButton to every connected receiver; meant to run
  // from the event pump. A receiver's failure is told through the reporter
  // and goes no further; the first one's text is answered.
  std::optional<std::string> RaisePrintToPrinterButton();
  // Whether the preview (prompt or window) of the last delivery is still up.
  bool PreviewOpen() const { return deliveries_ && deliveries_->PreviewOpen(); }
  // Where the last delivered document's PDF is ("" before the first).
  const std::string& LastDocumentPath() const { return lastPath_; }

 private:
  // The position of the section of that name; fails when there is none.
  size_t FindSection(TextView name) const;
  // The first section of a document starts its file.
  void BeginDocument(const SectionModel& first);
  // Where FitText cuts `text` in `field`; fails for a field not ours, or
  // too narrow for the character the text goes on with. The field keeps
  // the lines of the piece, to be drawn as they are.
  BoxCut CutFor(report::ReportField& field, TextView text) const;
  // Tells the user about a text that did not fit its field, once.
  void WarnAbout(const TextOverflow& overflow);
  // The name of the section the field belongs to.
  Text SectionHolding(const FieldModel& field) const;
  // The delivery of the target the host set; a number no target has
  // delivers as the file target does.
  OutputDelivery& Delivery();

  // ReportRun, for the deliveries.
  void SetFinished(bool finished) override { finished_ = finished; }
  std::optional<std::string> PrintToPrinter() override { return RaisePrintToPrinterButton(); }

  DeliveryConfig config_;
  std::shared_ptr<Reporter> reporter_;
  int32_t target_;  // the host's number, read back as it was set
  bool finished_ = false;
  Text emailSubject_;
  Text emailAddress_;
  std::optional<Definition> layout_;  // page and name of the loaded definition
  std::vector<std::shared_ptr<SectionModel>> sections_;
  std::vector<bool> firstOfItsName_;  // by section: no earlier one has its name
  mutable LastHit lastSection_;
  std::unique_ptr<LayoutStage> document_;  // the document being laid out
  std::unique_ptr<PendingFile> pending_;   // the file of the document being written
  std::string documentName_;               // the definition it was begun with
  std::string titleLine_;                  // its first section's "Title" field, as drawn
  std::set<Text> overflowsTold_;           // section and field, for each one told
  std::string lastPath_;
  std::shared_ptr<EventReceivers> receivers_;
  std::unique_ptr<Deliveries> deliveries_;  // last: a preview closing says finished
};

}  // namespace qm::reportengine
