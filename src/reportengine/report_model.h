// The loaded layout as the component sees it: sections that hand out their
// fields, fields whose texts and geometry the component changes between
// prints.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/last_hit.h"
#include "report/engine.h"
#include "reportengine/definition/definition.h"
#include "reportengine/reporter.h"
#include "reportengine/text/text_fit.h"

namespace qm::reportengine {

// A field as one print of its section draws it: its definition at the
// time and its font.
struct FieldShape {
  FieldDefinition definition;
  TextStyle style;
};

// A section's shape: what its prints share until the component changes
// the section or one of its fields.
struct SectionShape {
  uint64_t section = 0;  // which section: the same for all its shapes
  Text name;
  int32_t height = 0;
  SectionRepeat repeat = SectionRepeat::None;
  SectionTags tags;
  std::vector<FieldShape> fields;
  std::vector<size_t> order;  // the fields' reading order (reading_order.h); empty: as they stand
};

// A field's visible text as printed, with its lines when FitText broke it
// into them already (empty when not).
struct PrintedText {
  Text text;
  std::vector<LineSpan> lines;
};

// What one print of a section draws, taken when it is printed, so that the
// page is laid out while the component fills the section for the next one:
// the section's shape and each field's visible text, by field.
struct PrintedSection {
  std::shared_ptr<const SectionShape> shape;
  std::vector<PrintedText> texts;
};

class FieldModel final : public report::ReportField {
 public:
  explicit FieldModel(FieldDefinition definition) : definition_(std::move(definition)) {}

  void SetText(const Text& text) override { text_ = text; }
  void SetText(Text&& text) override { text_ = std::move(text); }
  void SetCaption(const Text& caption) override {
    definition_.caption = caption;
    ++edition_;
  }
  void SetAlignment(int32_t alignment) override;
  int32_t Top() override { return definition_.top; }
  void SetTop(int32_t top) override;
  void SetLeft(int32_t left) override;
  int32_t Width() override { return definition_.width; }
  void SetWidth(int32_t width) override;
  void SetHeight(int32_t height) override;

  const FieldDefinition& Definition() const { return definition_; }
  const Text& Name() const { return definition_.name; }
  void ClearText() { text_.clear(); }
  // What the field shows: its text, or its caption while the text is empty.
  const Text& Visible() const { return text_.empty() ? definition_.caption : text_; }
  // The field's font and size, the font found once and kept.
  const TextStyle& Style();
  // Counts the changes to the field's definition.
  uint64_t Edition() const { return edition_; }
  // The field's box as FitText measures it, measured once for each
  // edition.
  const FitBox& Box();
  // Room for the lines of the next piece FitText cuts: the lines of the
  // piece before the last one, emptied.
  std::vector<LineSpan> TakeSpareLines() { return std::move(spareLines_); }
  // The piece FitText handed back for this field and its lines, so that
  // printing the piece need not break it again.
  void KeepFitted(TextView piece, std::vector<LineSpan> lines);
  // Into `printed`, the field's visible text and, while that is still the
  // piece FitText handed back and the box is as it was, its lines.
  void PrintInto(PrintedText* printed) const;

 private:
  void SetLength(int32_t FieldDefinition::*length, int32_t value, const char* property);

  FieldDefinition definition_;
  Text text_;
  TextStyle style_;  // its font is found at the first use
  uint64_t edition_ = 0;
  Text fitted_;  // the last piece FitText handed back, its lines and the box then
  std::vector<LineSpan> fittedLines_;
  uint64_t fittedEdition_ = 0;
  std::vector<LineSpan> spareLines_;
  FitBox box_;  // Box(), as of the edition `boxEdition_`
  uint64_t boxEdition_ = 0;
  bool boxMeasured_ = false;
};

class SectionModel final : public report::ReportSection {
 public:
  // `file` is the definition the section comes from, for messages.
  explicit SectionModel(SectionDefinition definition,
                        std::shared_ptr<const std::string> file = nullptr);

  int32_t Height() override { return height_; }
  void SetHeight(int32_t height) override;
  Text Name() override { return name_; }
  const Text& NameView() const { return name_; }
  void ClearFields() override;
  // A name the section already has gives the field that has it.
  std::shared_ptr<report::ReportField> AddField(Text& name) override;
  std::shared_ptr<report::ReportField> Field(const Variant& key) override;
  int32_t FieldCount() override { return static_cast<int32_t>(fields_.size()); }

  const std::vector<std::shared_ptr<FieldModel>>& Fields() const { return fields_; }
  // The section as printed now.
  PrintedSection Printed();
  // The same into `printed`, whose texts' buffers are reused.
  void Print(PrintedSection* printed);
  // Where the engine prints the section of its own accord.
  SectionRepeat Repeat() const { return repeat_; }
  // What its prints are in the document's structure.
  const SectionTags& Tags() const { return tags_; }

 private:
  std::shared_ptr<FieldModel> Find(TextView name) const;
  // Whether the section or a field changed since the shape was taken.
  bool ShapeIsStale() const;

  Text name_;
  int32_t height_;
  SectionRepeat repeat_;
  size_t line_;
  SectionTags tags_;
  std::shared_ptr<const std::string> file_;
  std::vector<std::shared_ptr<FieldModel>> fields_;
  bool namesDistinct_ = true;  // no two names equal but for case
  mutable LastHit lastFound_;
  uint64_t serial_;                            // tells sections apart in their shapes
  std::shared_ptr<const SectionShape> shape_;  // the last one printed
  std::vector<uint64_t> shapeEditions_;        // its fields' editions
};

// What a report is about, as the section shows it: the text of its field
// "Title" (e.g. "Expense Details 12 Harbour Row"), or "" when it has none.
Text TitleLine(const SectionModel& section);

// A collection key as the host passes it: a text is a name, a number a
// 1-based position; any other kind of key fails (kBadArgument).
struct CollectionKey {
  bool isPosition = false;
  int64_t position = 0;
  Text name;
};
CollectionKey ReadKey(const Variant& key);

// Tells `reporter` of each font family of the definition that no installed
// font carries, naming the family that prints in its place; a family is
// named once per process.
void WarnAboutMissingFonts(const Definition& definition, Reporter& reporter);

}  // namespace qm::reportengine
