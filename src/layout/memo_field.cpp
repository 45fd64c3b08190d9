// Printing a long text through one field, one piece per print of its
// section.
#include "report/clsReport.h"

namespace qm::report {

void clsReport::PrintMemoField(const Text& sMemo, const Text& sSection, const Text& sField) {
  if (sMemo.empty()) return;
  const std::shared_ptr<ReportSection> section = Engine()->Section(Variant(sSection));
  Text working = sMemo;
  // The engine writes the remainder on every call; it is not emptied here.
  Text rest;
  while (!working.empty()) {
    Engine()->FitText(*section->Field(Variant(sField)), working, rest);
    section->Field(Variant(sField))->SetText(working);
    working = rest;
    Engine()->PrintSection(section->Name());
    // Later pieces carry only their own text.
    section->ClearFields();
  }
}

}  // namespace qm::report
