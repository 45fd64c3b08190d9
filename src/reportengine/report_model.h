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

class FieldModel : public report::ReportField {
 public:
  explicit FieldModel(FieldDefinition definition) : definition_(std::move(definition)) {}

  void SetText(const Text& text) override { text_ = text; }
  void SetCaption(const Text& caption) override { definition_.caption = caption; }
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
  TextStyle Style();

 private:
  FieldDefinition definition_;
  Text text_;
  std::shared_ptr<const Font> font_;
};

class SectionModel : public report::ReportSection {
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
  // What its prints are in the document's structure.
  const SectionTags& Tags() const { return tags_; }

 private:
  std::shared_ptr<FieldModel> Find(TextView name) const;

  Text name_;
  int32_t height_;
  size_t line_;
  SectionTags tags_;
  std::shared_ptr<const std::string> file_;
  std::vector<std::shared_ptr<FieldModel>> fields_;
  bool namesDistinct_ = true;  // no two names equal but for case
  mutable LastHit lastFound_;
};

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
