// The document's structure as its sections are printed: a part per
// section tagged `part` (such as one statement of a run) with its heading,
// paragraphs and figures, a table of the rows that follow (the header row,
// a row per print of a `row` section, in bodies of at most a thousand, the
// closing `total` row), and
// everything else that is drawn, rules and boxes included, as decoration.
// Which section is which comes from the definition (see SectionTags).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "reportengine/pdf/pdf_writer.h"
#include "reportengine/report_model.h"

namespace qm::reportengine {

class DocumentTags {
 public:
  explicit DocumentTags(PdfWriter& pdf) : pdf_(pdf) {}

  // Before a section is drawn: the elements its print opens. A repeated
  // print (a heading printed again on a new page) is decoration.
  void BeginSection(const PrintedSection& section, bool repeated = false);
  // Around the drawing of each of its fields (by position).
  void BeginField(size_t field);
  void EndField();
  // After it is drawn.
  void EndSection();
  // Closes what is still open, before the writer finishes.
  void Finish();

 private:
  // Closes the element, if any, and forgets it.
  void Close(int* element);
  void ClosePart();
  void CloseTable();
  void CloseRow();
  int Table();
  // With `attributes` for each of its cells.
  void OpenRow(const char* group, const char* cell, std::string_view attributes);
  bool ContinuesTheRow(const PrintedSection& section);
  // The open row's cell of the section's field, or nullptr.
  const int* CellOf(size_t field);
  int ElementFor(size_t field);

  // A cell of the open row: the field of which section it holds.
  struct Cell {
    uint64_t section;
    size_t field;
    const Text* name;  // the field's, in the shape that opened the row
    int element;
  };

  // What the tags read of a section's shape at every print, found once
  // per shape instead of by name each time: its text fields, and which of
  // them is named as its rows' `continue=` field.
  struct TextFields {
    std::shared_ptr<const SectionShape> shape;  // kept, so that its address names it
    std::vector<size_t> fields;
    std::vector<bool> continues;  // by `fields`
  };
  const TextFields& TextFieldsOf(const std::shared_ptr<const SectionShape>& shape);

  PdfWriter& pdf_;
  const PrintedSection* section_ = nullptr;  // the one being drawn
  bool decoration_ = false;                  // everything it draws is
  int part_ = 0;
  int table_ = 0;
  int body_ = 0;      // the table's TBody while rows are added
  int bodyRows_ = 0;  // the rows in it
  int group_ = 0;     // the THead or TFoot of the row being drawn
  int row_ = 0;
  std::vector<Cell> cells_;                       // of the open row, in their order
  size_t nextCell_ = 0;                           // the one CellOf looks at first
  std::shared_ptr<const SectionShape> rowShape_;  // the one that opened it: it names the cells
  // The shapes met last; a section keeps its shape from print to print.
  std::vector<TextFields> shapes_;
  size_t nextShape_ = 0;  // the place taken next when all are in use
  size_t metShape_ = 0;   // the place TextFieldsOf found last
  bool marked_ = false;   // whether BeginField began a marked sequence
  int standalone_ = 0;    // the paragraph or figure it opened, closed at EndField
};

}  // namespace qm::reportengine
