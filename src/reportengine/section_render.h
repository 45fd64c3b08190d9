// Drawing one printed section's fields onto the current PDF page, and the
// same section as plain text.
#pragma once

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

// Draws every field of the section: text wrapped into its box and
// aligned, images scaled into theirs, lines and boxes. A text that does not
// fit its box is never cut without a word: a one-line field's text runs on
// into the free space beside the field when that is enough, and is
// otherwise shrunk (down to kSmallestShrunkSize); a taller field's text is
// shrunk; only what does not fit even then is cut, and each of these is
// added to `overflows`. When `plainLines` is given it receives the
// section's visible texts as lines, fields in left-to-right order joined by
// tabs, lines from top to bottom (UTF-8). When `tags` is given, each
// field's drawing is marked as its part of the document's structure.
void RenderSection(PdfWriter& pdf, SectionModel& section, const SectionPlace& place,
                   std::vector<std::string>* plainLines, std::vector<TextOverflow>* overflows,
                   DocumentTags* tags = nullptr);

}  // namespace qm::reportengine
