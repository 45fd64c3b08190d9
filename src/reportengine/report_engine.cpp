#include "reportengine/report_engine.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/error.h"
#include "reportengine/output_files.h"
#include "reportengine/text_fit.h"

namespace qm::reportengine {

namespace {

// Most names differ in length: that is seen without a call.
bool SameName(TextView a, TextView b) { return a.size() == b.size() && EqualsNoCase(a, b); }

[[noreturn]] void NoSuchSection(const Text& what) {
  throw RunTimeError(engine_err::kNoSuchSection, what, kEngineSource);
}

// Data values reach the terminal only without control characters, which
// could otherwise drive it.
std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

void Note(const std::string& message) { std::fprintf(stderr, "quillmoor: %s\n", message.c_str()); }

}  // namespace

ReportEngine::ReportEngine(DeliveryConfig config)
    : config_(std::move(config)),
      target_(config_.startTarget),
      receivers_(std::make_shared<EventReceivers>()) {}

ReportEngine::~ReportEngine() {
  preview_.reset();
  if (document_) {
    document_.reset();
    std::remove(partialPath_.c_str());
  }
}

int16_t ReportEngine::LoadDefinition(Text& path) {
  // Read the whole file before anything changes: a bad file leaves the
  // previous layout as it was.
  Definition definition = LoadDefinitionFile(ToUtf8(path));
  std::vector<std::shared_ptr<SectionModel>> sections;
  sections.reserve(definition.sections.size());
  for (const SectionDefinition& section : definition.sections) {
    sections.push_back(std::make_shared<SectionModel>(section));
  }
  definition.sections.clear();
  std::vector<bool> first(sections.size(), true);
  for (size_t i = 0; i < sections.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (EqualsNoCase(sections[i]->NameView(), sections[j]->NameView())) first[i] = false;
    }
  }
  layout_ = std::move(definition);
  sections_ = std::move(sections);
  firstOfItsName_ = std::move(first);
  lastSection_ = 0;
  return -1;
}

std::shared_ptr<report::ReportSection> ReportEngine::Section(const Variant& name) {
  if (name.Type() == VarType::String) return FindSection(name.StringValue());
  CollectionKey key = ReadKey(name);
  if (!key.isPosition) return FindSection(key.name);
  if (key.position >= 1 && key.position <= static_cast<int64_t>(sections_.size())) {
    return sections_[static_cast<size_t>(key.position - 1)];
  }
  NoSuchSection(u"the report has no section at position " + FromUtf8(std::to_string(key.position)) +
                u" (it has " + FromUtf8(std::to_string(sections_.size())) + u")");
}

std::shared_ptr<SectionModel> ReportEngine::FindSection(TextView name) const {
  if (!layout_) NoSuchSection(u"no report definition is loaded (section '" + Text(name) + u"')");
  // The detail section is asked for on every line: the one found last is
  // tried first. Only the first of sections of one name is ever found.
  if (lastSection_ < sections_.size() && firstOfItsName_[lastSection_] &&
      SameName(sections_[lastSection_]->NameView(), name)) {
    return sections_[lastSection_];
  }
  for (size_t i = 0; i < sections_.size(); ++i) {
    if (SameName(sections_[i]->NameView(), name)) {
      lastSection_ = i;
      return sections_[i];
    }
  }
  NoSuchSection(u"the report has no section '" + Text(name) + u"'");
}

void ReportEngine::PrintSection(const Text& name) {
  std::shared_ptr<SectionModel> section = FindSection(name);
  if (!document_) {
    EnsureFolder(config_.outputDir);
    partialPath_ = PartialOutputPath(config_.outputDir, layout_->name);
    documentName_ = layout_->name;
    // Only target 7 reads the plain text. The target changes only through
    // the print-to-printer handler, to 2, while a run waits after its
    // delivery, so the target a document starts with is the one it is
    // delivered to whenever that is 7.
    document_ =
        std::make_unique<DocumentBuilder>(partialPath_, documentName_, target_ == kTargetPlainText);
  }
  document_->Print(*section, layout_->page);
  progress_.Update(document_->Pages(), document_->Sections());
}

void ReportEngine::NewPage() {
  if (document_) document_->BreakPage();
}

void ReportEngine::FitText(report::ReportField& field, Text& text, Text& rest) {
  auto* ours = dynamic_cast<FieldModel*>(&field);
  if (ours == nullptr) {
    throw RunTimeError(engine_err::kBadArgument, u"FitText needs a field of this engine",
                       kEngineSource);
  }
  Text fitted;
  Text remainder;
  const FieldDefinition& box = ours->Definition();
  FitToBox(text, ours->Style(), box.width, box.height, &fitted, &remainder);
  text = std::move(fitted);
  rest = std::move(remainder);
}

void ReportEngine::EndReport() {
  progress_.Clear();
  bool email = report::IsEmailTarget(target_);
  if (!document_) {
    Note("nothing was printed, so there is no report to deliver");
    if (!email) finished_ = true;
    return;
  }
  std::unique_ptr<DocumentBuilder> finishing = std::move(document_);
  Document document;
  try {
    finishing->Finish();
    OutputName name = NextOutputName(config_.outputDir, documentName_,
                                     email ? ToUtf8(emailAddress_) : std::string());
    if (std::rename(partialPath_.c_str(), name.path.c_str()) != 0) {
      int error = errno;
      throw RunTimeError(engine_err::kOutput,
                         FromUtf8("cannot write " + name.path + ": " + std::strerror(error)),
                         kEngineSource);
    }
    document.pdfPath = name.path;
    document.title = name.title;
    if (target_ == kTargetPlainText) document.plainText = finishing->PlainText();
  } catch (...) {
    finishing.reset();
    std::remove(partialPath_.c_str());
    throw;
  }
  finishing.reset();
  lastPath_ = document.pdfPath;
  if (target_ == report::kTargetPreview) {
    DeliverPreview(document);
  } else if (target_ == report::kTargetPrinter) {
    DeliverPrinter(document);
  } else if (email) {
    DeliverEmail(document);
  } else {
    Note("the report is in " + document.pdfPath);
    finished_ = true;
  }
}

void ReportEngine::DeliverPreview(const Document& document) {
  ClosePreview();
  Note("the report is in " + document.pdfPath);
  if (preview::PreviewWindow::DisplayAvailable()) {
    finished_ = false;
    window_ = std::make_unique<preview::PreviewWindow>(
        document.pdfPath, documentName_, [this] { return PrintFromWindow(); },
        [this] { finished_ = true; });
    return;
  }
  if (!PreviewPrompt::TerminalAvailable()) {
    finished_ = true;
    return;
  }
  finished_ = false;
  preview_ = std::make_unique<PreviewPrompt>([this] { RaisePrintToPrinterButton(); },
                                             [this] { finished_ = true; });
}

void ReportEngine::DeliverPrinter(const Document& document) {
  finished_ = false;
  PrintDocument(config_, document);
  Note("the report went to the printer (" + document.pdfPath + ")");
  finished_ = true;
  // The prompt that asked for the print has done its job; a window stays
  // until its user closes it.
  if (preview_) ClosePreview();
}

std::optional<std::string> ReportEngine::PrintFromWindow() {
  std::optional<std::string> failure = RaisePrintToPrinterButton();
  // The print run ended the wait for the document; the window still shows
  // it, and the report waits on until it is closed.
  if (window_ && window_->IsOpen()) finished_ = false;
  return failure;
}

void ReportEngine::DeliverEmail(const Document& document) {
  std::string recipient = ToUtf8(emailAddress_);
  std::string where = EmailDocument(config_, target_, document, recipient, ToUtf8(emailSubject_));
  Note("the report for " + Printable(recipient) + " went to " + Printable(where));
}

void ReportEngine::ClosePreview() {
  if (window_) {
    window_->Close();
    window_.reset();
  }
  if (!preview_) return;
  preview_->Close();
  preview_.reset();
}

std::unique_ptr<report::EventConnection> ReportEngine::Connect(report::ReportEvents& receiver) {
  return ConnectReceiver(receivers_, receiver);
}

std::optional<std::string> ReportEngine::RaisePrintToPrinterButton() {
  // A receiver may release the engine while it handles the event.
  std::shared_ptr<ReportEngine> keepAlive = weak_from_this().lock();
  std::shared_ptr<EventReceivers> receivers = receivers_;
  return reportengine::RaisePrintToPrinterButton(receivers);
}

}  // namespace qm::reportengine
