// Drawing one printed section's fields onto the current PDF page, and the
// same section as plain text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "reportengine/document_tags.h"
#include "reportengine/pdf/pdf_writer.h"
#include "reportengine/report_model.h"

namespace qm::reportengine {

// The smallest size a text is shrunk to so that it fits its field, unless
// the field's own size is smaller still.
inline constexpr double kSmallestShrunkSize = 6.0;

// A text that did not fit its field as the definition draws it, and what
// was done so that it is still read whole, or read as cut.
struct TextOverflow {
  enum class Remedy {
    IntoTheGap,  // a one-line text drawn whole over the free space beside its field
    Shrunk,      // drawn smaller than the field's size
    Cut,         // even at the smallest size only a part fits (it ends in "…")
  };
  Text section;
  Text field;
  int32_t fieldWidth = 0;  // twips
  // Twips a one-line field's text needs at the field's size; 0 for a
  // taller field, whose text needed more lines than its height holds.
  int32_t neededWidth = 0;
  double fieldSize = 0;   // points, as the definition sets it
  double sizePoints = 0;  // the size it was drawn at
  Remedy remedy = Remedy::IntoTheGap;
};

// What was done, in the user's words: "a text in field 'amount' of section
// 'detail' needs 1406 twips, the field is 900 wide: it is drawn at 7.4 pt
// instead of 8.5 pt".
std::string DescribeOverflow(const TextOverflow& overflow);

// Where a section is drawn: its top-left corner (twips from the page's
// top-left corner) and the width of the page's area inside the margins,
// which no text overflowing its field goes beyond.
struct SectionPlace {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
};

// What the engine fills into the page, documentpage and title fields of a
// section it draws (definition/field_pattern.h): the page's numbers within
// its report and within the whole document, and the report's title line.
// A count of pages not known yet is 0: a field that shows it is handed to
// `defer` in its turn instead of being drawn, to be drawn by DrawField once
// the count is known.
struct PageContext {
  int reportPage = 0;
  int reportPages = 0;
  int documentPage = 0;
  int documentPages = 0;
  TextView title;
  // `field` is the field's position in the print `section`.
  std::function<void(const PrintedSection& section, size_t field, const SectionPlace& place)> defer;
};

// Draws every field of the section in reading order (reading_order.h):
// text wrapped into its box and aligned, images scaled into theirs, lines
// and boxes. A text that does not fit its box is never cut without a word:
// a one-line field's text runs on
// into the free space beside the field when that is enough, and is
// otherwise shrunk (down to kSmallestShrunkSize); a taller field's text is
// shrunk; only what does not fit even then is cut, and each of these is
// added to `overflows`. When `plainLines` is given it receives the
// section's visible texts as lines, fields in left-to-right order joined by
// tabs, lines from top to bottom (UTF-8). When `tags` is given, each
// field's drawing is marked as its part of the document's structure.
void RenderSection(PdfWriter& pdf, const PrintedSection& section, const SectionPlace& place,
                   std::vector<std::string>* plainLines, std::vector<TextOverflow>* overflows,
                   const PageContext& context, DocumentTags* tags = nullptr);

// Draws the field at position `field` of the print placed at `place`, as
// RenderSection would with `context` (a field that waited for its count of
// pages).
void DrawField(PdfWriter& pdf, const PrintedSection& section, size_t field,
               const SectionPlace& place, const PageContext& context,
               std::vector<TextOverflow>* overflows);

}  // namespace qm::reportengine
