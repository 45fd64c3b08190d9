// Report definitions: the page, the sections in order and their fields, as a
// ".rdn" file describes them (the format is in docs/definition-format.md).
// Sizes and positions are twips.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "reportengine/engine_errors.h"

namespace qm::reportengine {

// A page, documentpage or title field shows its caption as a pattern that
// the engine fills in where the field is drawn (field_pattern.h).
enum class FieldKind { Text, Image, Line, Box, PageNumber, DocumentPageNumber, Title };

// Whether the field prints a text: its own, or one the engine fills in.
inline bool PrintsText(FieldKind kind) {
  return kind == FieldKind::Text || kind == FieldKind::PageNumber ||
         kind == FieldKind::DocumentPageNumber || kind == FieldKind::Title;
}

// Where the engine prints a section of its own accord, besides wherever the
// program prints it.
enum class SectionRepeat {
  None,
  // 'repeat': once printed in a report, at the top of each page that report
  // continues on.
  Printed,
  // 'continued': at the top of every page a report continues on.
  Continued,
  // 'pagefooter': at the foot of every page.
  PageFooter,
};

// Left 0, right 1, centred 2: the codes the Alignment property takes.
enum class Alignment : int32_t { Left = 0, Right = 1, Center = 2 };

struct FontSpec {
  std::string family = "DejaVu Sans";
  double sizePoints = 10;
  bool bold = false;
  bool italic = false;
};

struct FieldDefinition {
  Text name;
  FieldKind kind = FieldKind::Text;
  int32_t top = 0;
  int32_t left = 0;
  int32_t width = 0;
  int32_t height = 0;
  Alignment alignment = Alignment::Left;
  FontSpec font;
  Text caption;
  int32_t pen = 20;  // line and box outline width
  Text alt;          // an image's alternative text
  Text altFrom;      // else the field of its section whose text is that
  size_t line = 0;   // where the file defines it; 0 for a field added later
};

// What a section's prints are in the document's structure (the 'tag='
// attribute), for readers that follow it.
enum class SectionRole {
  Content,    // paragraphs and figures of the part it is printed in
  Part,       // begins a part of its own, such as one statement of a run
  TableHead,  // the header row of the part's table
  Row,        // one row of that table per print
  Total,      // the table's closing row
  Artifact,   // decoration only
};

struct SectionTags {
  SectionRole role = SectionRole::Content;
  Text heading;    // the field that is a part's heading
  Text continues;  // a row's field whose text alone in a print goes on the row before
};

struct SectionDefinition {
  Text name;
  int32_t height = 0;
  SectionRepeat repeat = SectionRepeat::None;
  SectionTags tags;
  size_t line = 0;  // of its 'section' line
  std::vector<FieldDefinition> fields;
};

struct PageSetup {
  int32_t width = 11906;  // A4 portrait
  int32_t height = 16838;
  // The paper's exact size for the PDF's page: twips round A4's 210 mm.
  double widthPoints = 210 * 72 / 25.4;
  double heightPoints = 297 * 72 / 25.4;
  int32_t marginTop = 720;
  int32_t marginRight = 720;
  int32_t marginBottom = 720;
  int32_t marginLeft = 720;
};

// How the PDF is written: the 'document' line.
struct DocumentSetup {
  std::string language;  // a language tag ("en-GB"); empty: the user's locale's
  bool archival = true;  // declared PDF/A-2u
  bool tagged = false;   // with a structure tree for assistive technology
};

struct Definition {
  std::string file;  // the file as messages name it
  std::string name;  // the file's name without folder and extension
  PageSetup page;
  DocumentSetup document;
  std::vector<SectionDefinition> sections;
  std::string mailNote;  // the body of an e-mail it is attached to ("" for the engine's own)
};

// Reads a whole definition file. A missing file, anything but an ordinary
// file in its place (a pipe, a device, a folder, a link that leads nowhere),
// and any malformed line is a RunTimeError (kDefinition, kEngineSource) whose
// description names the file, the line and what was expected; nothing is
// returned half-read. It never waits on a pipe or reads a device.
Definition LoadDefinitionFile(const std::string& path);

// Parses definition text; `fileName` is what messages call the file. Time
// grows with the size of the text alone. Text that is not UTF-8, a NUL, and
// a field or section that no page of the definition can hold are refused
// with their line.
Definition ParseDefinition(std::string_view content, const std::string& fileName);

}  // namespace qm::reportengine
