#include "reportengine/report_engine.h"

#include <typeinfo>
#include <unordered_set>

#include "core/error.h"
#include "reportengine/delivery/output_files.h"
#include "reportengine/document_setup.h"
#include "reportengine/text/text_fit.h"

namespace qm::reportengine {

namespace {

[[noreturn]] void NoSuchSection(const Text& what) {
  throw RunTimeError(engine_err::kNoSuchSection, what, kEngineSource);
}

}  // namespace

ReportEngine::ReportEngine(DeliveryConfig config, std::shared_ptr<Reporter> reporter)
    : config_(std::move(config)),
      reporter_(std::move(reporter)),
      target_(config_.startTarget),
      receivers_(std::make_shared<EventReceivers>()),
      deliveries_(
          std::make_unique<Deliveries>(config_, *reporter_, static_cast<ReportRun&>(*this))) {}

ReportEngine::~ReportEngine() {
  deliveries_.reset();
  // An unfinished document goes with its file.
  document_.reset();
  pending_.reset();
}

OutputDelivery& ReportEngine::Delivery() {
  return deliveries_->For(report::KnownTarget(target_).value_or(report::OutputTarget::kFile));
}

int16_t ReportEngine::LoadDefinition(Text& path) {
  // Read the whole file before anything changes: a bad file leaves the
  // previous layout as it was.
  Definition definition = LoadDefinitionFile(ToUtf8(path));
  WarnAboutMissingFonts(definition, *reporter_);
  auto file = std::make_shared<const std::string>(definition.file);
  std::vector<std::shared_ptr<SectionModel>> sections;
  sections.reserve(definition.sections.size());
  std::vector<bool> first;
  first.reserve(definition.sections.size());
  std::unordered_set<Text> names;
  names.reserve(definition.sections.size());
  for (SectionDefinition& section : definition.sections) {
    first.push_back(names.insert(FoldCase(section.name)).second);
    sections.push_back(std::make_shared<SectionModel>(std::move(section), file));
  }
  definition.sections.clear();
  layout_ = std::move(definition);
  sections_ = std::move(sections);
  firstOfItsName_ = std::move(first);
  lastSection_ = LastHit();
  return -1;
}

std::shared_ptr<report::ReportSection> ReportEngine::Section(const Variant& name) {
  if (name.Type() == VarType::String) return sections_[FindSection(name.StringValue())];
  CollectionKey key = ReadKey(name);
  if (!key.isPosition) return sections_[FindSection(key.name)];
  if (key.position >= 1 && key.position <= static_cast<int64_t>(sections_.size())) {
    return sections_[static_cast<size_t>(key.position - 1)];
  }
  NoSuchSection(u"the report has no section at position " + DecimalText(key.position) +
                u" (it has " + DecimalText(sections_.size()) + u")");
}

size_t ReportEngine::FindSection(TextView name) const {
  if (!layout_) NoSuchSection(u"no report definition is loaded (section '" + Text(name) + u"')");
  // The detail section is asked for on every line. Only the first of
  // sections of one name is ever found, so at most one matches.
  const size_t found = lastSection_.Find(sections_.size(), [&](size_t i) {
    return firstOfItsName_[i] && EqualsNoCase(sections_[i]->NameView(), name);
  });
  if (found != LastHit::kNone) return found;
  NoSuchSection(FromUtf8(layout_->file) + u": the report has no section '" + Text(name) + u"'");
}

void ReportEngine::PrintSection(const Text& name) {
  SectionModel& section = *sections_[FindSection(name)];
  if (!document_) BeginDocument(section);
  document_->Print(section, layout_->page);
  if (document_->Overflowed()) {
    for (const TextOverflow& overflow : document_->TakeOverflows()) WarnAbout(overflow);
  }
  reporter_->Progress(document_->Pages(), document_->Sections());
}

void ReportEngine::BeginDocument(const SectionModel& first) {
  OutputDelivery& delivery = Delivery();
  delivery.CheckBeforePrinting();
  titleLine_ = ToUtf8(TitleLine(first));
  EnsureFolder(config_.outputDir);
  documentName_ = layout_->name;
  pending_ = std::make_unique<PendingFile>(config_.outputDir, documentName_);
  // The target changes only through the print-to-printer handler, to the
  // printer, while a run waits after its delivery, so the target a document
  // starts with is the one it is delivered to whenever that wants the text.
  const int descriptor = pending_->Descriptor();
  const std::string shownAs = "the report being written in " + config_.outputDir;
  const DocumentInfo info = DocumentInfoFor(*layout_);
  const bool keepPlainText = delivery.NeedsPlainText();
  document_ = std::make_unique<LayoutStage>(
      [&] { return std::make_unique<DocumentBuilder>(descriptor, shownAs, info, keepPlainText); });
  document_->UseSections(sections_);
}

// Once for each field: a run of a thousand rows says it once, and later
// texts are handled alike (a cut one ends in "…" on the page).
void ReportEngine::WarnAbout(const TextOverflow& overflow) {
  if (!overflowsTold_.insert(overflow.section + u'\n' + overflow.field).second) return;
  reporter_->Note(documentName_ + ".rdn: " + WithoutControls(DescribeOverflow(overflow)) +
                  "; widen the field in the definition (said once per field: later texts that "
                  "do not fit it run on, shrink or are cut alike)");
}

void ReportEngine::NewPage() {
  if (document_) document_->BreakPage();
}

void ReportEngine::FitText(report::ReportField& field, Text& text, Text& rest) {
  const BoxCut cut = CutFor(field, text);
  // Both parts are taken before either is stored: `rest` may be `text`.
  Text remainder = text.substr(cut.restStart);
  text.resize(cut.pieceEnd);
  rest = std::move(remainder);
}

void ReportEngine::FitSharedText(report::ReportField& field, SharedText& text, SharedText& rest) {
  const BoxCut cut = CutFor(field, text.View());
  if (&rest == &text) {
    text.Narrow(cut.restStart);
    return;
  }
  // Mostly `rest` holds the text's store already (the last remainder of
  // the same note): narrowing both counts no holders.
  rest = text;
  rest.Narrow(cut.restStart);
  text.Narrow(0, cut.pieceEnd);
}

BoxCut ReportEngine::CutFor(report::ReportField& field, TextView text) const {
  // FieldModel is final: a field of this engine is one of exactly that type.
  auto* ours = typeid(field) == typeid(FieldModel) ? static_cast<FieldModel*>(&field) : nullptr;
  if (ours == nullptr) {
    throw RunTimeError(engine_err::kBadArgument, u"FitText needs a field of this engine",
                       kEngineSource);
  }
  const FieldDefinition& box = ours->Definition();
  BoxCut cut;
  cut.lines = ours->TakeSpareLines();
  if (!CutToBox(text, ours->Box(), &cut)) {
    throw RunTimeError(engine_err::kFieldTooSmall,
                       u"the field '" + ours->Name() + u"' of section '" + SectionHolding(*ours) +
                           u"' is too narrow for one character of its text (it is " +
                           DecimalText(box.width) + u" twips wide)",
                       kEngineSource);
  }
  ours->KeepFitted(text.substr(0, cut.pieceEnd), std::move(cut.lines));
  return cut;
}

Text ReportEngine::SectionHolding(const FieldModel& field) const {
  for (const auto& section : sections_) {
    for (const auto& candidate : section->Fields()) {
      if (candidate.get() == &field) return section->NameView();
    }
  }
  return u"(none)";
}

void ReportEngine::EndReport() {
  reporter_->EndProgress();
  if (!document_) {
    reporter_->Note("nothing was printed, so there is no report to deliver");
    if (!report::IsEmailTarget(target_)) finished_ = true;
    return;
  }
  std::unique_ptr<LayoutStage> laying = std::move(document_);
  // The file stays open through the delivery: what is attached is this
  // run's own bytes, whatever another process does with the names.
  std::unique_ptr<PendingFile> file = std::move(pending_);
  // What the layout met, then what the fields that waited for their counts
  // of pages meet.
  std::unique_ptr<DocumentBuilder> finishing = laying->Drain();
  std::vector<TextOverflow> overflows = laying->TakeOverflows();
  finishing->Finish(&overflows);
  for (const TextOverflow& overflow : overflows) WarnAbout(overflow);
  for (const std::string& note : finishing->TextNotes()) {
    reporter_->Note(documentName_ + ".rdn: " + note);
  }
  OutputDelivery& delivery = Delivery();
  FinishedReport report;
  report.file = file.get();
  report.definitionName = documentName_;
  report.titleLine = titleLine_;
  if (delivery.NeedsPlainText()) report.plainText = finishing->PlainText();
  report.mailNote = layout_->mailNote;
  report.recipient = ToUtf8(emailAddress_);
  report.subject = ToUtf8(emailSubject_);
  finishing.reset();
  const Document document = delivery.Publish(report);
  lastPath_ = document.pdfPath;
  delivery.Deliver(report, document);
}

std::unique_ptr<report::EventConnection> ReportEngine::Connect(report::ReportEvents& receiver) {
  return ConnectReceiver(receivers_, receiver);
}

std::optional<std::string> ReportEngine::RaisePrintToPrinterButton() {
  // A receiver may release the engine while it handles the event.
  std::shared_ptr<ReportEngine> keepAlive = weak_from_this().lock();
  std::shared_ptr<EventReceivers> receivers = receivers_;
  return reportengine::RaisePrintToPrinterButton(receivers, *reporter_);
}

}  // namespace qm::reportengine
