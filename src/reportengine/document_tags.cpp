#include "reportengine/document_tags.h"

#include <string_view>

namespace qm::reportengine {

namespace {

constexpr int kRowsPerBody = 1000;
// A header cell heads the column below it.
constexpr std::string_view kColumnHeader = "<< /O /Table /Scope /Column >>";
// Shapes whose text fields are kept: a few sections print in turn.
constexpr size_t kShapesKept = 8;

bool IsText(const FieldShape& field) { return field.definition.kind == FieldKind::Text; }

bool NamedAs(const Text& fieldName, const Text& name) {
  return !name.empty() && EqualsNoCase(fieldName, name);
}

// What a field draws, as BeginField sees it before the drawing.
bool ShowsSomething(const FieldShape& field, const Text& text) {
  const FieldKind kind = field.definition.kind;
  return kind == FieldKind::Line || kind == FieldKind::Box || !text.empty();
}

// A figure's alternative text: its own, else what the field it names
// shows (the company's name for the logo), else "Logo".
std::string AlternativeText(const PrintedSection& section, size_t figure) {
  const FieldDefinition& box = section.shape->fields[figure].definition;
  if (!box.alt.empty()) return ToUtf8(box.alt);
  const std::vector<FieldShape>& fields = section.shape->fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Text& shown = section.texts[i].text;
    if (NamedAs(fields[i].definition.name, box.altFrom) && IsText(fields[i]) && !shown.empty()) {
      return ToUtf8(shown);
    }
  }
  return "Logo";
}

}  // namespace

void DocumentTags::BeginSection(const PrintedSection& section, bool repeated) {
  section_ = &section;
  const SectionRole role = section.shape->tags.role;
  decoration_ = repeated || role == SectionRole::Artifact;
  if (decoration_) return;
  switch (role) {
    case SectionRole::Part:
      ClosePart();
      part_ = pdf_.OpenElement("Sect", 0);
      break;
    case SectionRole::TableHead:
      CloseRow();
      if (body_ != 0) CloseTable();  // a new table after rows
      OpenRow("THead", "TH", kColumnHeader);
      break;
    case SectionRole::Row:
      if (row_ != 0 && group_ == 0 && ContinuesTheRow(section)) break;
      CloseRow();
      // An element is written when it closes, holding its children's
      // numbers till then: a long table's rows go into bodies of a bounded
      // size, so that memory stays flat however many rows it has.
      if (body_ == 0 || bodyRows_ == kRowsPerBody) {
        Close(&body_);
        body_ = pdf_.OpenElement("TBody", Table());
        bodyRows_ = 0;
      }
      OpenRow(nullptr, "TD", {});
      ++bodyRows_;
      break;
    case SectionRole::Total:
      CloseRow();
      Close(&body_);
      OpenRow("TFoot", "TD", {});
      break;
    case SectionRole::Content:
    case SectionRole::Artifact:
      break;
  }
}

// A row's print asks twice, and rows of one shape follow each other: the
// one met last is looked at first.
const DocumentTags::TextFields& DocumentTags::TextFieldsOf(
    const std::shared_ptr<const SectionShape>& shape) {
  if (metShape_ < shapes_.size() && shapes_[metShape_].shape == shape) return shapes_[metShape_];
  for (size_t i = 0; i < shapes_.size(); ++i) {
    if (shapes_[i].shape != shape) continue;
    metShape_ = i;
    return shapes_[i];
  }
  if (shapes_.size() < kShapesKept) shapes_.emplace_back();
  metShape_ = nextShape_;
  TextFields& found = shapes_[nextShape_];
  nextShape_ = (nextShape_ + 1) % kShapesKept;
  found.shape = shape;
  found.fields.clear();
  found.continues.clear();
  for (size_t i = 0; i < shape->fields.size(); ++i) {
    if (!IsText(shape->fields[i])) continue;
    found.fields.push_back(i);
    found.continues.push_back(NamedAs(shape->fields[i].definition.name, shape->tags.continues));
  }
  return found;
}

// A print of a row in which only its `continue=` field shows text carries
// the rest of that field's text: it goes into the same cell.
bool DocumentTags::ContinuesTheRow(const PrintedSection& section) {
  const TextFields& texts = TextFieldsOf(section.shape);
  bool found = false;
  for (size_t k = 0; k < texts.fields.size(); ++k) {
    const bool shown = !section.texts[texts.fields[k]].text.empty();
    if (texts.continues[k]) {
      found = shown;
    } else if (shown) {
      return false;
    }
  }
  if (!found) return false;
  // The row's cells are this shape's text fields, its `continue=` field
  // among them (every piece of a long note asks).
  if (section.shape == rowShape_) return true;
  const Text& continues = section.shape->tags.continues;
  for (const Cell& cell : cells_) {
    if (NamedAs(*cell.name, continues)) return true;
  }
  return false;
}

int DocumentTags::Table() {
  if (table_ == 0) table_ = pdf_.OpenElement("Table", part_);
  return table_;
}

// A row of the table: in its group (THead, TFoot) or the table's body,
// with a cell for each text field of the section, empty ones included, so
// that the columns stay in step.
void DocumentTags::OpenRow(const char* group, const char* cell, std::string_view attributes) {
  const int table = Table();
  group_ = group ? pdf_.OpenElement(group, table) : 0;
  row_ = pdf_.OpenElement("TR", group ? group_ : body_);
  const SectionShape& shape = *section_->shape;
  // Kept past the row, so that a row after it of the same shape counts
  // no use of it.
  if (rowShape_ != section_->shape) rowShape_ = section_->shape;
  for (size_t i : TextFieldsOf(section_->shape).fields) {
    const int element = pdf_.OpenElement(cell, row_, {}, attributes);
    cells_.push_back({shape.section, i, &shape.fields[i].definition.name, element});
  }
}

void DocumentTags::Close(int* element) {
  if (*element != 0) pdf_.CloseElement(*element);
  *element = 0;
}

void DocumentTags::CloseRow() {
  if (row_ == 0) return;
  for (const Cell& cell : cells_) pdf_.CloseElement(cell.element);
  cells_.clear();
  Close(&row_);
  Close(&group_);
}

void DocumentTags::CloseTable() {
  CloseRow();
  Close(&body_);
  Close(&table_);
}

void DocumentTags::ClosePart() {
  CloseTable();
  Close(&part_);
}

// The fields are drawn in the order of their cells: the one after the cell
// found last is looked at first.
const int* DocumentTags::CellOf(size_t field) {
  const uint64_t section = section_->shape->section;
  size_t i = nextCell_ < cells_.size() ? nextCell_ : 0;
  for (size_t n = 0; n < cells_.size(); ++n) {
    const Cell& cell = cells_[i];
    i = i + 1 == cells_.size() ? 0 : i + 1;
    if (cell.section == section && cell.field == field) {
      nextCell_ = i;
      return &cell.element;
    }
  }
  return nullptr;
}

// A field outside the open row's cells: its paragraph, heading or figure.
int DocumentTags::ElementFor(size_t field) {
  const PrintedSection& section = *section_;
  const FieldDefinition& box = section.shape->fields[field].definition;
  if (box.kind == FieldKind::Image) {
    return pdf_.OpenElement("Figure", part_, AlternativeText(section, field),
                            "<< /O /Layout /Placement /Block >>");
  }
  return pdf_.OpenElement(NamedAs(box.name, section.shape->tags.heading) ? "H1" : "P", part_);
}

void DocumentTags::BeginField(size_t field) {
  const FieldShape& shape = section_->shape->fields[field];
  marked_ = ShowsSomething(shape, section_->texts[field].text);
  if (!marked_) return;
  const FieldKind kind = shape.definition.kind;
  if (decoration_ || kind == FieldKind::Line || kind == FieldKind::Box) {
    pdf_.BeginArtifact();
    return;
  }
  // A field of the open row draws into its cell, which waits for its row
  // (a print that continues the row draws into the cell it continues).
  if (const int* cell = CellOf(field)) {
    pdf_.BeginContent(*cell);
    return;
  }
  // A paragraph or figure is whole with this print.
  const int element = ElementFor(field);
  pdf_.BeginContent(element);
  standalone_ = element;
}

void DocumentTags::EndField() {
  if (!marked_) return;
  marked_ = false;
  // A paragraph or figure that drew nothing (a logo whose file is missing)
  // is no part of the tree.
  if (!pdf_.EndMarked() && standalone_ != 0) {
    pdf_.DiscardElement(standalone_);
    standalone_ = 0;
  }
  Close(&standalone_);
}

void DocumentTags::EndSection() {
  // A header or closing row is whole with its print; a body row may go on.
  if (group_ != 0) CloseRow();
  if (section_ && section_->shape->tags.role == SectionRole::Total) CloseTable();
  section_ = nullptr;
  decoration_ = false;
}

void DocumentTags::Finish() { ClosePart(); }

}  // namespace qm::reportengine
