// The document's structure as its sections are printed: a part per
// section tagged `part` (such as one statement of a run) with its heading,
// paragraphs and figures, a table of the rows that follow (the header row,
// a row per print of a `row` section, in bodies of at most a thousand, the
// closing `total` row), and
// everything else that is drawn, rules and boxes included, as decoration.
// Which section is which comes from the definition (see SectionTags).
#pragma once

#include <utility>
#include <vector>

#include "reportengine/pdf/pdf_writer.h"
#include "reportengine/report_model.h"

namespace qm::reportengine {

class DocumentTags {
 public:
  explicit DocumentTags(PdfWriter& pdf) : pdf_(pdf) {}

  // Before a section is drawn: the elements its print opens. A repeated
  // print (a heading printed again on a new page) is decoration.
  void BeginSection(const SectionModel& section, bool repeated = false);
  // Around the drawing of each of its fields.
  void BeginField(const FieldModel& field);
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
  void OpenRow(const char* group, const char* cell);
  bool ContinuesTheRow(const SectionModel& section) const;
  int ElementFor(const FieldModel& field);
  int CellOf(const FieldModel& field) const;  // 0: none

  PdfWriter& pdf_;
  const SectionModel* section_ = nullptr;  // the one being drawn
  bool decoration_ = false;                // everything it draws is
  int part_ = 0;
  int table_ = 0;
  int body_ = 0;      // the table's TBody while rows are added
  int bodyRows_ = 0;  // the rows in it
  int group_ = 0;     // the THead or TFoot of the row being drawn
  int row_ = 0;
  // The cells of the open row, by field (a handful: looked up in turn).
  std::vector<std::pair<const FieldModel*, int>> cells_;
  bool marked_ = false;  // whether BeginField began a marked sequence
  int standalone_ = 0;   // the paragraph or figure it opened, closed at EndField
};

}  // namespace qm::reportengine
