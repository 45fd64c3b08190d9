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
  const std::shared_ptr<ReportSection> section = ReportEngine()->Section(Variant(sSection));
  // The working text and the remainder share the memo's one copy: the
  // remainder is handed on, not copied, however long the memo is.
  SharedText working(sMemo);
  // The engine writes the remainder on every call; it is not emptied here.
  SharedText rest;
  while (!working.empty()) {
    const size_t given = working.size();
    ReportEngine()->FitSharedText(*section->Field(Variant(sField)), working, rest);
    // An engine that fits nothing would have the section printed forever.
    if (rest.size() >= given) throw NoProgress(sSection, sField);
    section->Field(Variant(sField))->SetText(working.ToText());
    working = rest;
    ReportEngine()->PrintSection(section->Name());
    // Later pieces carry only their own text.
    section->ClearFields();
  }
}

}  // namespace qm::report
