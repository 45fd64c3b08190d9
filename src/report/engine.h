// The report engine as the component drives it: the outside component
// "Zentrolin.Report" on Windows, our own engine on Linux. Sizes and positions
// are whole numbers of twips; a larger Top is lower on the page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/object.h"
#include "core/shared_text.h"
#include "core/text.h"
#include "core/variant.h"

namespace qm::report {

// The ProgID under which the engine is created.
inline constexpr char16_t kEngineProgId[] = u"Zentrolin.Report";

// Where the engine delivers a finished report. The host sets the number
// (Report::SetOutputTarget); the component itself asks for the preview, the
// printer and the e-mail targets, and the file is our engine's own.
enum class OutputTarget : int32_t {
  kPreview = 0,
  kFile = 1,
  kPrinter = 2,
  kEmail = 6,      // a short note as the body, the PDF attached
  kEmailText = 7,  // the report's text as the body, the PDF attached
  kOutbox = 8,     // written to the outbox, never sent
};

inline constexpr int32_t TargetNumber(OutputTarget target) { return static_cast<int32_t>(target); }

// The target a host's number stands for; nothing for a number no target has.
inline constexpr std::optional<OutputTarget> KnownTarget(int32_t number) {
  switch (static_cast<OutputTarget>(number)) {
    case OutputTarget::kPreview:
    case OutputTarget::kFile:
    case OutputTarget::kPrinter:
    case OutputTarget::kEmail:
    case OutputTarget::kEmailText:
    case OutputTarget::kOutbox:
      return static_cast<OutputTarget>(number);
  }
  return std::nullopt;
}

// The e-mail targets deliver one message per property and are not waited for.
inline constexpr bool IsEmailTarget(OutputTarget target) {
  return target == OutputTarget::kEmail || target == OutputTarget::kEmailText ||
         target == OutputTarget::kOutbox;
}
inline constexpr bool IsEmailTarget(int32_t number) {
  const std::optional<OutputTarget> target = KnownTarget(number);
  return target && IsEmailTarget(*target);
}

// Every member may fail with a RunTimeError carrying the engine's number,
// description and source.
class ReportField {
 public:
  virtual ~ReportField() = default;

  virtual void SetText(const Text& text) = 0;
  // The same for a text the caller is done with, which an engine may keep
  // rather than copy.
  virtual void SetText(Text&& text) { SetText(static_cast<const Text&>(text)); }
  virtual void SetCaption(const Text& caption) = 0;
  virtual void SetAlignment(int32_t alignment) = 0;  // 2 is centred
  virtual int32_t Top() = 0;
  virtual void SetTop(int32_t top) = 0;
  virtual void SetLeft(int32_t left) = 0;
  virtual int32_t Width() = 0;
  virtual void SetWidth(int32_t width) = 0;
  virtual void SetHeight(int32_t height) = 0;
};

class ReportSection {
 public:
  virtual ~ReportSection() = default;

  virtual int32_t Height() = 0;
  virtual void SetHeight(int32_t height) = 0;
  virtual Text Name() = 0;
  // Blanks every field's text.
  virtual void ClearFields() = 0;
  // Creates the field and returns it (callers drop the result).
  virtual std::shared_ptr<ReportField> AddField(Text& name) = 0;
  // By name, or by 1-based position up to FieldCount; fails when absent.
  virtual std::shared_ptr<ReportField> Field(const Variant& key) = 0;
  virtual int32_t FieldCount() = 0;
};

// The engine's event interface. The first event is PrintToPrinterButton; the
// other two carry nothing the component uses.
class ReportEvents {
 public:
  virtual ~ReportEvents() = default;

  // A failure thrown here goes back to the engine as the event's failure.
  virtual void PrintToPrinterButton() = 0;
};

// A live event connection; destroying it ends the connection.
class EventConnection {
 public:
  virtual ~EventConnection() = default;
};

class Report : public Object {
 public:
  // Replaces the whole layout with the file's; fields added to an earlier
  // load are gone. The result is not read.
  virtual int16_t LoadDefinition(Text& path) = 0;
  // Fails when the loaded definition has no such section.
  virtual std::shared_ptr<ReportSection> Section(const Variant& name) = 0;
  virtual int32_t OutputTarget() = 0;
  virtual void SetOutputTarget(int32_t target) = 0;
  // Appends the section with its fields' present texts to the document.
  virtual void PrintSection(const Text& name) = 0;
  // Ends the document and delivers it; later sections make a new one.
  virtual void EndReport() = 0;
  // The next section starts a new page.
  virtual void NewPage() = 0;
  // On return `text` holds the leading part that fits the field (not empty
  // if `text` was not) and `rest` the remainder, "" when all of it fitted.
  virtual void FitText(ReportField& field, Text& text, Text& rest) = 0;
  // FitText on texts that share their units, so that a long note cut piece
  // by piece is not copied whole for every piece. An engine that works on
  // strings is called with copies of them, as FitText would be; one that
  // overrides this hands back parts of the text it was given.
  virtual void FitSharedText(ReportField& field, SharedText& text, SharedText& rest) {
    Text whole = text.ToText();
    Text remainder = rest.ToText();
    FitText(field, whole, remainder);
    text = SharedText(std::move(whole));
    rest = SharedText(std::move(remainder));
  }
  // True once a non-e-mail delivery is done with.
  virtual bool Finished() = 0;
  virtual void SetEmailSubject(const Text& subject) = 0;
  virtual void SetEmailAddress(const Text& address) = 0;

  // Connects a receiver of the engine's events. The receiver must outlive
  // the returned connection.
  virtual std::unique_ptr<EventConnection> Connect(ReportEvents& receiver) = 0;
};

}  // namespace qm::report
