/*
 * Holds the sections and fields that are edited between prints, and takes a snapshot of a section
 * at each print. Edits to a field's definition raise its edition; printing compares the editions
 * with those kept from the last snapshot and builds a new shared shape only when something
 * differs, so an unchanged section costs just its texts. Fields are found by name, ignoring case,
 * or by 1-based position, and bad input is thrown as a RunTimeError. The models have no lock of
 * their own, so edits and prints of one section must not overlap.
 */
#include "reportengine/report_model.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>

#include "core/error.h"
#include "reportengine/reading_order.h"
#include "reportengine/text/font.h"

namespace qm::reportengine {

namespace {

// Whether two texts are the same unit for unit, compared a block at a time.
bool SameUnits(TextView a, TextView b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// Positions far outside any collection read as 0, which no item has.
int64_t PositionOf(double value) {
  // The negated comparison also turns NaN into 0, and the bound keeps the cast below within range.
  if (!(std::fabs(value) < 1e9)) return 0;
  // Under the default rounding mode halves go to the even number: 2.5 reads as position 2, 3.5 as
  // 4.
  return static_cast<int64_t>(std::nearbyint(value));
}

// Being noreturn, it lets ReadKey end its default case without a return value.
[[noreturn]] void BadArgument(const std::string& what) {
  throw RunTimeError(engine_err::kBadArgument, FromUtf8(what), kEngineSource);
}

int32_t CheckedLength(int32_t value, const char* property) {
  if (value < 0) {
    BadArgument(std::string("a field's ") + property + " cannot be negative (" +
                std::to_string(value) + ")");
  }
  return value;
}

}  // namespace

void FieldModel::SetAlignment(int32_t alignment) {
  // The range must be checked before the cast, since the drawing code switches on the enum's
  // values.
  if (alignment < 0 || alignment > 2) {
    BadArgument("Alignment takes 0 (left), 1 (right) or 2 (centred), not " +
                std::to_string(alignment));
  }
  definition_.alignment = static_cast<Alignment>(alignment);
  ++edition_;
}

void FieldModel::SetTop(int32_t top) { SetLength(&FieldDefinition::top, top, "Top"); }
void FieldModel::SetLeft(int32_t left) { SetLength(&FieldDefinition::left, left, "Left"); }
void FieldModel::SetWidth(int32_t width) { SetLength(&FieldDefinition::width, width, "Width"); }
void FieldModel::SetHeight(int32_t height) {
  SetLength(&FieldDefinition::height, height, "Height");
}

// The check throws before anything is assigned, so a refused value leaves both the length and the
// edition as they were. An accepted one raises the edition even when it equals the old value,
// which makes the next print take a new shape.
void FieldModel::SetLength(int32_t FieldDefinition::*length, int32_t value, const char* property) {
  definition_.*length = CheckedLength(value, property);
  ++edition_;
}

const TextStyle& FieldModel::Style() {
  // No setter changes the family, weight, slant or size, so the style needs no edition check once
  // its font is found.
  if (!style_.font) {
    const FontSpec& spec = definition_.font;
    style_ = TextStyle{Font::Find(spec.family, spec.bold, spec.italic), spec.sizePoints};
  }
  return style_;
}

SectionModel::SectionModel(SectionDefinition definition, std::shared_ptr<const std::string> file)
    : name_(std::move(definition.name)),
      height_(definition.height),
      repeat_(definition.repeat),
      line_(definition.line),
      tags_(std::move(definition.tags)),
      file_(std::move(file)) {
  static std::atomic<uint64_t> sections{0};
  // The first section gets 1, which leaves 0 to a shape that has not been filled in.
  serial_ = ++sections;
  fields_.reserve(definition.fields.size());
  // A field is added only under a new name, so this stays as it is.
  std::unordered_set<Text> seen;
  seen.reserve(definition.fields.size());
  for (FieldDefinition& field : definition.fields) {
    // Folding makes "Total" and "TOTAL" collide; one such pair is enough to send each later lookup
    // through the ordered search in Find.
    if (!seen.insert(FoldCase(field.name)).second) namesDistinct_ = false;
    fields_.push_back(std::make_shared<FieldModel>(std::move(field)));
  }
}

void SectionModel::SetHeight(int32_t height) {
  if (height < 0) BadArgument("a section's Height cannot be negative");
  // A section has no edition of its own: ShapeIsStale notices a new height by comparing the
  // values.
  height_ = height;
}

const FitBox& FieldModel::Box() {
  // The flag is needed because both editions start at 0, so an unmeasured box would otherwise pass
  // for a current one.
  if (!boxMeasured_ || boxEdition_ != edition_) {
    box_ = FitBoxOf(Style(), definition_.width, definition_.height);
    boxEdition_ = edition_;
    boxMeasured_ = true;
  }
  return box_;
}

void FieldModel::KeepFitted(TextView piece, std::vector<LineSpan> lines) {
  fitted_.assign(piece);
  // The old lines' buffer is set aside before the new lines replace it, and clearing keeps its
  // capacity for TakeSpareLines to hand out.
  spareLines_ = std::move(fittedLines_);
  spareLines_.clear();
  fittedLines_ = std::move(lines);
  fittedEdition_ = edition_;
}

void FieldModel::PrintInto(PrintedText* printed) const {
  const Text& visible = Visible();
  // Most fields of a note's later pieces are empty, and so mostly was the
  // print filled before: nothing is written then.
  if (!visible.empty() || !printed->text.empty()) printed->text.assign(visible);
  printed->lines.clear();
  // The spans are offsets into the fitted piece, broken for one box, so they hold only for the
  // same text at the same edition. After a SetWidth or a different SetText the lines stay empty
  // and the text is broken again when drawn.
  if (!fittedLines_.empty() && fittedEdition_ == edition_ && SameUnits(visible, fitted_)) {
    printed->lines.assign(fittedLines_.begin(), fittedLines_.end());
  }
}

PrintedSection SectionModel::Printed() {
  PrintedSection printed;
  Print(&printed);
  return printed;
}

void SectionModel::Print(PrintedSection* printed) {
  // A stale shape is replaced, not edited, because earlier prints may still share the old one.
  if (ShapeIsStale()) {
    // Not beside its count: another thread reads the shape while this one
    // counts its users.
    std::shared_ptr<SectionShape> shape(new SectionShape);
    shape->section = serial_;
    shape->name = name_;
    shape->height = height_;
    shape->repeat = repeat_;
    shape->tags = tags_;
    shape->fields.reserve(fields_.size());
    shapeEditions_.clear();
    for (const auto& field : fields_) {
      // Fields that print no text get an empty style, which spares them a font lookup.
      const bool text = PrintsText(field->Definition().kind);
      shape->fields.push_back({field->Definition(), text ? field->Style() : TextStyle{}});
      shapeEditions_.push_back(field->Edition());
    }
    shape->order = ReadingOrder(shape->fields);
    shape_ = std::move(shape);
  }
  if (printed->shape != shape_) printed->shape = shape_;
  // Texts run parallel to the shape's fields: index i means the same field in both.
  printed->texts.resize(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) fields_[i]->PrintInto(&printed->texts[i]);
}

bool SectionModel::ShapeIsStale() const {
  // The count differs after AddField, and testing it first keeps the loop below within
  // shapeEditions_. Name, repeat and tags are not compared because they do not change after
  // construction.
  if (!shape_ || shape_->height != height_ || shapeEditions_.size() != fields_.size()) return true;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i]->Edition() != shapeEditions_[i]) return true;
  }
  return false;
}

void SectionModel::ClearFields() {
  // Texts are not part of the shape, so clearing them raises no edition; each field shows its
  // caption again.
  for (const auto& field : fields_) field->ClearText();
}

std::shared_ptr<report::ReportField> SectionModel::AddField(Text& name) {
  // Looking first is what keeps names distinct, which Find relies on.
  if (auto existing = Find(name)) return existing;
  FieldDefinition definition;
  definition.name = name;
  fields_.push_back(std::make_shared<FieldModel>(std::move(definition)));
  return fields_.back();
}

std::shared_ptr<report::ReportField> SectionModel::Field(const Variant& key) {
  // A name is looked up as it stands, without a copy.
  if (key.Type() == VarType::String) {
    if (auto found = Find(key.StringValue())) return found;
  }
  CollectionKey read = ReadKey(key);
  if (read.isPosition) {
    // With 3 fields, position 3 gives fields_[2], while 0, 4 and negative numbers end in the error
    // below.
    if (read.position >= 1 && read.position <= FieldCount()) {
      return fields_[static_cast<size_t>(read.position - 1)];
    }
    throw RunTimeError(engine_err::kNoSuchField,
                       u"section '" + name_ + u"' has no field at position " +
                           DecimalText(read.position) + u" (it has " + DecimalText(FieldCount()) +
                           u")",
                       kEngineSource);
  }
  if (auto found = Find(read.name)) return found;
  // The user mends this in the definition: where the section is, is said.
  std::string where = file_ ? *file_ : std::string();
  if (line_ > 0) where += " line " + std::to_string(line_);
  throw RunTimeError(engine_err::kNoSuchField,
                     (where.empty() ? Text() : FromUtf8(where + ": ")) + u"section '" + name_ +
                         u"' has no field '" + read.name + u"'",
                     kEngineSource);
}

std::shared_ptr<FieldModel> SectionModel::Find(TextView name) const {
  if (!namesDistinct_) {
    // Where names repeat, the search must run from the start so that the first of them wins on
    // each call.
    for (const auto& field : fields_) {
      if (EqualsNoCase(field->Name(), name)) return field;
    }
    return nullptr;
  }
  // Distinct names: the one match is the first, wherever the search
  // starts.
  const size_t found = lastFound_.Find(
      fields_.size(), [&](size_t i) { return EqualsNoCase(fields_[i]->Name(), name); });
  return found == LastHit::kNone ? nullptr : fields_[found];
}

Text TitleLine(const SectionModel& section) {
  for (const auto& field : section.Fields()) {
    // The first match decides, even when it shows nothing.
    if (EqualsNoCase(field->Name(), u"Title")) return field->Visible();
  }
  return Text();
}

CollectionKey ReadKey(const Variant& key) {
  CollectionKey read;
  switch (key.Type()) {
    case VarType::String:
      read.name = key.StringValue();
      return read;
    case VarType::Byte:
    case VarType::Integer:
    case VarType::Long:
      read.isPosition = true;
      // Whole numbers pass through unchecked; the range test is left to the caller, as in Field.
      read.position = key.IntegerValue();
      return read;
    case VarType::Single:
    case VarType::Double:
      read.isPosition = true;
      read.position = PositionOf(key.FloatValue());
      return read;
    case VarType::Currency:
      read.isPosition = true;
      read.position = PositionOf(key.CurrencyValue().ToDouble());
      return read;
    case VarType::Decimal:
      read.isPosition = true;
      read.position = PositionOf(key.DecimalValue().ToDouble());
      return read;
    default:
      BadArgument("a section or field is chosen by a name or a position");
  }
}

void WarnAboutMissingFonts(const Definition& definition, Reporter& reporter) {
  static std::mutex mutex;
  static std::set<std::string> named;
  std::unordered_set<std::string> checked;
  for (const SectionDefinition& section : definition.sections) {
    for (const FieldDefinition& field : section.fields) {
      const std::string& family = field.font.family;
      // The kind is tested first, so a family used only by fields that print no text is not marked
      // as checked. The set then spares repeated lookups within this call.
      if (!PrintsText(field.kind) || !checked.insert(family).second) continue;
      const std::string standIn = FamilyStandingIn(family);
      // The set of named families is shared by all calls in the process. The lock is held while
      // the note goes out, so a reporter must not call back into this function.
      std::lock_guard lock(mutex);
      if (standIn.empty() || !named.insert(family).second) continue;
      reporter.Note("warning: " + definition.file + " line " + std::to_string(field.line) +
                    ": no installed font is called \"" + family + "\"; field '" +
                    ToUtf8(field.name) + "' and every other field asking for it print in \"" +
                    standIn + "\"");
    }
  }
}

}  // namespace qm::reportengine
