// Drawing one printed section's fields onto the current PDF page, and the
// same section as plain text.
#pragma once

#include <string>
#include <vector>

#include "reportengine/pdf_writer.h"
#include "reportengine/report_model.h"

namespace qm::reportengine {

// Draws every field of the section with its top-left corner at the origin
// (twips from the page's top-left corner): text wrapped into its box and
// aligned, images scaled into theirs, lines and boxes. Returns the
// section's visible texts as lines, fields in left-to-right order joined
// by tabs, lines from top to bottom (UTF-8).
std::vector<std::string> RenderSection(PdfWriter& pdf, SectionModel& section, int32_t originLeft,
                                       int32_t originTop);

}  // namespace qm::reportengine
