// Printing a long text through one field, one piece per print of its
// section.
#include <utility>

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
  Text piece;
  PrintMemoPieces(SharedText(sMemo), piece, sSection, sField);
}

void clsReport::PrintMemoPieces(const SharedText& memo, Text& piece, const Text& sSection,
                                const Text& sField) {
  // objReport is assigned only as a report starts: it is read once here.
  const std::shared_ptr<Report> engine = ReportEngine();
  const std::shared_ptr<ReportSection> section = engine->Section(Variant(sSection));
  const Variant field(sField);
  // The working text and the remainder share the memo's one copy: the
  // remainder is handed on, not copied, however long the memo is.
  SharedText working = memo;
  // The engine writes the remainder on every call; it is not emptied here.
  SharedText rest;
  while (!working.empty()) {
    const size_t given = working.size();
    engine->FitSharedText(*section->Field(field), working, rest);
    // An engine that fits nothing would have the section printed forever.
    if (rest.size() >= given) throw NoProgress(sSection, sField);
    // Handed over rather than copied: `piece` gets the field's last text's
    // room back, for the next piece.
    piece.assign(working.View());
    section->Field(field)->SetText(std::move(piece));
    working = rest;
    engine->PrintSection(section->Name());
    // Later pieces carry only their own text.
    section->ClearFields();
  }
}

}  // namespace qm::report
