// Printing a long text through one field, one piece per print of its
// section.
#include "core/error.h"
#include "report/clsReport.h"

namespace qm::report {

namespace {

RunTimeError NoProgress(const Text& sSection, const Text& sField) {
  return RunTimeError(err::kInvalidCall, u"The engine fitted none of the text into field \"" +
                                             sField + u"\" of section \"" + sSection + u"\"");
}

}  // namespace

void clsReport::PrintMemoField(const Text& sMemo, const Text& sSection, const Text& sField) {
  if (sMemo.empty()) return;
  const std::shared_ptr<ReportSection> section = Engine()->Section(Variant(sSection));
  Text working = sMemo;
  // The engine writes the remainder on every call; it is not emptied here.
  Text rest;
  while (!working.empty()) {
    const size_t given = working.size();
    Engine()->FitText(*section->Field(Variant(sField)), working, rest);
    // An engine that fits nothing would have the section printed forever.
    if (rest.size() >= given) throw NoProgress(sSection, sField);
    section->Field(Variant(sField))->SetText(working);
    working = rest;
    Engine()->PrintSection(section->Name());
    // Later pieces carry only their own text.
    section->ClearFields();
  }
}

}  // namespace qm::report
