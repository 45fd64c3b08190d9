#include "reportengine/report_model.h"

#include <cmath>
#include <string>

#include "core/error.h"
#include "reportengine/font.h"

namespace qm::reportengine {

namespace {

// Positions far outside any collection read as 0, which no item has.
int64_t PositionOf(double value) {
  if (!(std::fabs(value) < 1e9)) return 0;
  return static_cast<int64_t>(std::nearbyint(value));
}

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
  if (alignment < 0 || alignment > 2) {
    BadArgument("Alignment takes 0 (left), 1 (right) or 2 (centred), not " +
                std::to_string(alignment));
  }
  definition_.alignment = static_cast<Alignment>(alignment);
}

void FieldModel::SetTop(int32_t top) { definition_.top = CheckedLength(top, "Top"); }
void FieldModel::SetLeft(int32_t left) { definition_.left = CheckedLength(left, "Left"); }
void FieldModel::SetWidth(int32_t width) { definition_.width = CheckedLength(width, "Width"); }
void FieldModel::SetHeight(int32_t height) { definition_.height = CheckedLength(height, "Height"); }

TextStyle FieldModel::Style() {
  if (!font_) {
    const FontSpec& spec = definition_.font;
    font_ = Font::Find(spec.family, spec.bold, spec.italic);
  }
  return TextStyle{font_, definition_.font.sizePoints};
}

SectionModel::SectionModel(const SectionDefinition& definition)
    : name_(definition.name), height_(definition.height) {
  fields_.reserve(definition.fields.size());
  for (const FieldDefinition& field : definition.fields) {
    fields_.push_back(std::make_shared<FieldModel>(field));
  }
}

void SectionModel::SetHeight(int32_t height) {
  if (height < 0) BadArgument("a section's Height cannot be negative");
  height_ = height;
}

void SectionModel::ClearFields() {
  for (const auto& field : fields_) field->ClearText();
}

std::shared_ptr<report::ReportField> SectionModel::AddField(Text& name) {
  if (auto existing = Find(name)) return existing;
  FieldDefinition definition;
  definition.name = name;
  fields_.push_back(std::make_shared<FieldModel>(std::move(definition)));
  return fields_.back();
}

std::shared_ptr<report::ReportField> SectionModel::Field(const Variant& key) {
  CollectionKey read = ReadKey(key);
  if (read.isPosition) {
    if (read.position >= 1 && read.position <= FieldCount()) {
      return fields_[static_cast<size_t>(read.position - 1)];
    }
    throw RunTimeError(engine_err::kNoSuchField,
                       u"section '" + name_ + u"' has no field at position " +
                           FromUtf8(std::to_string(read.position)) + u" (it has " +
                           FromUtf8(std::to_string(FieldCount())) + u")",
                       kEngineSource);
  }
  if (auto found = Find(read.name)) return found;
  throw RunTimeError(engine_err::kNoSuchField,
                     u"section '" + name_ + u"' has no field '" + read.name + u"'", kEngineSource);
}

std::shared_ptr<FieldModel> SectionModel::Find(TextView name) const {
  for (const auto& field : fields_) {
    if (EqualsNoCase(field->Name(), name)) return field;
  }
  return nullptr;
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

}  // namespace qm::reportengine
