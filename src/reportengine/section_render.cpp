#include "reportengine/section_render.h"

#include <algorithm>

namespace qm::reportengine {

namespace {

constexpr double kPointsPerTwip = 1.0 / 20.0;

double Points(int32_t twips) { return twips * kPointsPerTwip; }

// One printed line of one field, kept for the plain-text rendering.
struct TextPiece {
  double top;     // points
  double left;    // points
  double height;  // points
  std::string text;
};

void DrawTextField(PdfWriter& pdf, FieldModel& field, double x, double y,
                   std::vector<TextPiece>& pieces) {
  const Text& text = field.Visible();
  if (text.empty()) return;
  const FieldDefinition& box = field.Definition();
  TextStyle style = field.Style();
  size_t consumed = 0;
  std::vector<LineSpan> lines =
      BreakLines(text, style, box.width, LinesThatFit(style, box.height), &consumed);
  double lineHeight = style.font->LineHeight(style.sizePoints);
  double ascent = style.font->Ascent() * style.sizePoints / 1000.0;
  double width = Points(box.width);
  for (size_t i = 0; i < lines.size(); ++i) {
    TextView line = TextView(text).substr(lines[i].start, lines[i].length);
    if (line.empty()) continue;
    double lineWidth = style.font->Width(line, style.sizePoints);
    double left = x;
    if (box.alignment == Alignment::Right) left = x + width - lineWidth;
    if (box.alignment == Alignment::Center) left = x + (width - lineWidth) / 2;
    double top = y + static_cast<double>(i) * lineHeight;
    pdf.DrawText(style.font, style.sizePoints, left, top + ascent, line);
    pieces.push_back({top, left, lineHeight, ToUtf8(line)});
  }
}

void DrawField(PdfWriter& pdf, FieldModel& field, double x, double y,
               std::vector<TextPiece>& pieces) {
  const FieldDefinition& box = field.Definition();
  switch (box.kind) {
    case FieldKind::Text:
      DrawTextField(pdf, field, x, y, pieces);
      break;
    case FieldKind::Image:
      // A logo that is not there leaves its place empty: the report goes on.
      if (!field.Visible().empty()) {
        pdf.DrawImage(ToUtf8(field.Visible()), x, y, Points(box.width), Points(box.height));
      }
      break;
    case FieldKind::Line:
      pdf.DrawLine(x, y, x + Points(box.width), y + Points(box.height), Points(box.pen));
      break;
    case FieldKind::Box:
      pdf.DrawRect(x, y, Points(box.width), Points(box.height), Points(box.pen), false);
      break;
  }
}

// Pieces whose tops lie within half a line of a row's first piece share
// that row, so fields of different sizes on one line read as one line.
std::vector<std::string> JoinRows(std::vector<TextPiece> pieces) {
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const TextPiece& a, const TextPiece& b) { return a.top < b.top; });
  std::vector<std::string> rows;
  size_t first = 0;
  while (first < pieces.size()) {
    size_t end = first + 1;
    while (end < pieces.size() && pieces[end].top < pieces[first].top + pieces[first].height / 2) {
      ++end;
    }
    std::stable_sort(pieces.begin() + static_cast<long>(first),
                     pieces.begin() + static_cast<long>(end),
                     [](const TextPiece& a, const TextPiece& b) { return a.left < b.left; });
    std::string row;
    for (size_t i = first; i < end; ++i) {
      if (i > first) row += '\t';
      row += pieces[i].text;
    }
    rows.push_back(std::move(row));
    first = end;
  }
  return rows;
}

}  // namespace

std::vector<std::string> RenderSection(PdfWriter& pdf, SectionModel& section, int32_t originLeft,
                                       int32_t originTop) {
  std::vector<TextPiece> pieces;
  for (const auto& field : section.Fields()) {
    const FieldDefinition& box = field->Definition();
    DrawField(pdf, *field, Points(originLeft + box.left), Points(originTop + box.top), pieces);
  }
  return JoinRows(std::move(pieces));
}

}  // namespace qm::reportengine
