#include "reportengine/document_tags.h"

namespace qm::reportengine {

namespace {

constexpr int kRowsPerBody = 1000;

bool IsText(const FieldModel& field) { return field.Definition().kind == FieldKind::Text; }

bool NamedAs(const FieldModel& field, const Text& name) {
  return !name.empty() && EqualsNoCase(field.Name(), name);
}

// What a field draws, as BeginField sees it before the drawing.
bool ShowsSomething(const FieldModel& field) {
  const FieldKind kind = field.Definition().kind;
  return kind == FieldKind::Line || kind == FieldKind::Box || !field.Visible().empty();
}

// A figure's alternative text: its own, else what the field it names
// shows (the company's name for the logo), else "Logo".
std::string AlternativeText(const SectionModel& section, const FieldModel& figure) {
  const FieldDefinition& box = figure.Definition();
  if (!box.alt.empty()) return ToUtf8(box.alt);
  for (const auto& field : section.Fields()) {
    if (NamedAs(*field, box.altFrom) && IsText(*field) && !field->Visible().empty()) {
      return ToUtf8(field->Visible());
    }
  }
  return "Logo";
}

}  // namespace

void DocumentTags::BeginSection(const SectionModel& section, bool repeated) {
  section_ = &section;
  const SectionRole role = section.Tags().role;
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
      OpenRow("THead", "TH");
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
      OpenRow(nullptr, "TD");
      ++bodyRows_;
      break;
    case SectionRole::Total:
      CloseRow();
      Close(&body_);
      OpenRow("TFoot", "TD");
      break;
    case SectionRole::Content:
    case SectionRole::Artifact:
      break;
  }
}

// A print of a row in which only its `continue=` field shows text carries
// the rest of that field's text: it goes into the same cell.
bool DocumentTags::ContinuesTheRow(const SectionModel& section) const {
  const Text& continues = section.Tags().continues;
  bool found = false;
  for (const auto& field : section.Fields()) {
    if (!IsText(*field)) continue;
    if (NamedAs(*field, continues)) {
      found = !field->Visible().empty();
    } else if (!field->Visible().empty()) {
      return false;
    }
  }
  if (!found) return false;
  for (const auto& [field, cell] : cells_) {
    if (NamedAs(*field, continues)) return true;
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
void DocumentTags::OpenRow(const char* group, const char* cell) {
  const int table = Table();
  group_ = group ? pdf_.OpenElement(group, table) : 0;
  row_ = pdf_.OpenElement("TR", group ? group_ : body_);
  const std::string attributes =
      std::string(cell) == "TH" ? "<< /O /Table /Scope /Column >>" : std::string();
  for (const auto& field : section_->Fields()) {
    if (IsText(*field))
      cells_.emplace_back(field.get(), pdf_.OpenElement(cell, row_, {}, attributes));
  }
}

void DocumentTags::Close(int* element) {
  if (*element != 0) pdf_.CloseElement(*element);
  *element = 0;
}

void DocumentTags::CloseRow() {
  if (row_ == 0) return;
  for (const auto& [field, cell] : cells_) pdf_.CloseElement(cell);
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

int DocumentTags::ElementFor(const FieldModel& field) {
  const SectionModel& section = *section_;
  // A continued row's other cells stay as they were.
  if (const int cell = CellOf(field)) return cell;
  if (field.Definition().kind == FieldKind::Image) {
    return pdf_.OpenElement("Figure", part_, AlternativeText(section, field),
                            "<< /O /Layout /Placement /Block >>");
  }
  return pdf_.OpenElement(NamedAs(field, section.Tags().heading) ? "H1" : "P", part_);
}

int DocumentTags::CellOf(const FieldModel& field) const {
  for (const auto& [cellField, cell] : cells_) {
    if (cellField == &field) return cell;
  }
  return 0;
}

void DocumentTags::BeginField(const FieldModel& field) {
  marked_ = ShowsSomething(field);
  if (!marked_) return;
  const FieldKind kind = field.Definition().kind;
  if (decoration_ || kind == FieldKind::Line || kind == FieldKind::Box) {
    pdf_.BeginArtifact();
    return;
  }
  const bool inRow = CellOf(field) != 0;
  const int element = ElementFor(field);
  pdf_.BeginContent(element);
  // A paragraph or figure is whole with this print; a cell waits for its row.
  if (!inRow) standalone_ = element;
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
  if (section_ && section_->Tags().role == SectionRole::Total) CloseTable();
  section_ = nullptr;
  decoration_ = false;
}

void DocumentTags::Finish() { ClosePart(); }

}  // namespace qm::reportengine
