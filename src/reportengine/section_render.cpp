#include "reportengine/section_render.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "reportengine/definition/field_pattern.h"
#include "reportengine/reading_order.h"

namespace qm::reportengine {

namespace {

constexpr double kTwipsPerPoint = 20.0;
constexpr double kPointsPerTwip = 1.0 / kTwipsPerPoint;
// The least space kept between a text that runs on beyond its field and
// whatever is beside it.
constexpr int32_t kClearance = 60;
constexpr char16_t kEllipsis[] = u"\u2026";

double Points(int32_t twips) { return twips * kPointsPerTwip; }
int32_t TwipsUp(double points) { return static_cast<int32_t>(std::ceil(points * 20 - 1e-6)); }

// One printed line of one field, kept for the plain-text rendering.
struct TextPiece {
  double top;     // points
  double left;    // points
  double height;  // points
  std::string text;
};

// Where one field is drawn: in which print of its section, placed where,
// and the field's top-left corner in points from the page's.
struct FieldPlace {
  const PrintedSection& section;
  const SectionPlace& place;
  double x;  // the field's left edge, points from the page's left edge
  double y;  // its top edge
};

// One field of a printed section: where it stands among the section's
// fields, its shape and the text it shows.
struct PrintedField {
  size_t index;
  const FieldShape& shape;
  const PrintedText& printed;
};

// What a drawn text tells the caller.
struct Sink {
  std::vector<TextPiece>* pieces;
  std::vector<TextOverflow>* overflows;
};

int32_t Right(const FieldDefinition& box) { return box.left + box.width; }

bool ShowsSomething(const FieldDefinition& box, const Text& text) {
  return (!PrintsText(box.kind) && box.kind != FieldKind::Image) || !text.empty();
}

bool SharesTheRow(const FieldDefinition& a, const FieldDefinition& b) {
  return a.top < b.top + std::max(b.height, 1) && b.top < a.top + std::max(a.height, 1);
}

// Whether a text neighbour may itself run on toward `side` (-1 left, +1
// right): then the gap between the two is shared.
bool MayGrowToward(const FieldDefinition& box, int side) {
  if (!PrintsText(box.kind)) return false;
  if (box.alignment == Alignment::Center) return true;
  return side > 0 ? box.alignment == Alignment::Left : box.alignment == Alignment::Right;
}

// The stretch of the row, in twips from the section's left edge, that a
// one-line text of `field` may take: up to whatever the section shows
// beside it, at most the page's area inside the margins, never less than
// the field itself.
struct Stretch {
  int32_t left;
  int32_t right;
};

Stretch FreeStretch(const PrintedSection& section, const FieldShape& field, int32_t areaWidth) {
  const FieldDefinition& box = field.definition;
  Stretch free{0, std::max(areaWidth, Right(box))};
  const std::vector<FieldShape>& fields = section.shape->fields;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDefinition& them = fields[i].definition;
    if (&fields[i] == &field || !ShowsSomething(them, section.texts[i].text) ||
        !SharesTheRow(box, them)) {
      continue;
    }
    if (Right(them) <= box.left) {
      const int32_t edge = MayGrowToward(them, +1) ? (Right(them) + box.left) / 2 + kClearance / 2
                                                   : Right(them) + kClearance;
      free.left = std::max(free.left, edge);
    } else if (them.left >= Right(box)) {
      const int32_t edge = MayGrowToward(them, -1) ? (Right(box) + them.left) / 2 - kClearance / 2
                                                   : them.left - kClearance;
      free.right = std::min(free.right, edge);
    } else if (them.kind == FieldKind::Box && them.left <= box.left && Right(them) >= Right(box)) {
      // A frame around the field: the text stays inside it.
      free.left = std::max(free.left, them.left + them.pen + kClearance);
      free.right = std::min(free.right, Right(them) - them.pen - kClearance);
    }
  }
  free.left = std::min(free.left, box.left);
  free.right = std::max(free.right, Right(box));
  return free;
}

// The width the text may take, in twips, given where its alignment anchors
// it: a left-aligned text runs on to the right, a right-aligned one to the
// left, a centred one equally both ways.
int32_t RoomFor(const FieldDefinition& box, const Stretch& free) {
  switch (box.alignment) {
    case Alignment::Left:
      return free.right - box.left;
    case Alignment::Right:
      return Right(box) - free.left;
    case Alignment::Center:
      return box.width + 2 * std::min(box.left - free.left, free.right - Right(box));
  }
  return box.width;
}

// A field's text as one line: line ends read as blanks, blanks at the ends
// dropped.
Text AsOneLine(TextView text) {
  Text line;
  line.reserve(text.size());
  for (char16_t unit : text) {
    const bool blank = unit == u'\r' || unit == u'\n' || unit == u'\t' || unit == u' ';
    if (blank && (line.empty() || line.back() == u' ')) continue;
    line.push_back(blank ? u' ' : unit);
  }
  while (!line.empty() && line.back() == u' ') line.pop_back();
  return line;
}

double SmallestSizeFor(const TextStyle& style) {
  return std::min(style.sizePoints, kSmallestShrunkSize);
}

// The longest start of `line` that, followed by "…", fits `room` twips.
Text CutToFit(TextView line, const TextStyle& style, int32_t room) {
  const int32_t ellipsis = TwipsUp(style.font->Width(kEllipsis, style.sizePoints));
  size_t consumed = 0;
  const std::vector<LineSpan> start = BreakLines(line, style, room - ellipsis, 1, &consumed);
  Text cut;
  if (!start.empty() && !start[0].overfull) cut = Text(line.substr(0, start[0].length));
  return cut + kEllipsis;
}

// `lineWidth`: the line's width in points when it was measured already,
// else negative; only a line that is not left-aligned needs it.
void DrawLineAt(PdfWriter& pdf, const FieldPlace& at, const FieldDefinition& box,
                const TextStyle& style, double baseline, double top, double lineHeight,
                TextView line, Sink sink, double lineWidth = -1) {
  double left = at.x;
  if (box.alignment != Alignment::Left) {
    if (lineWidth < 0) lineWidth = style.font->Width(line, style.sizePoints);
    const double width = Points(box.width);
    left = box.alignment == Alignment::Right ? at.x + width - lineWidth
                                             : at.x + (width - lineWidth) / 2;
  }
  pdf.DrawText(style.font, style.sizePoints, left, baseline, line);
  if (sink.pieces) sink.pieces->push_back({top, left, lineHeight, ToUtf8(line)});
}

void TellOverflow(const FieldPlace& at, const FieldDefinition& box, int32_t needed, double size,
                  TextOverflow::Remedy remedy, Sink sink) {
  if (!sink.overflows) return;
  sink.overflows->push_back(
      {at.section.shape->name, box.name, box.width, needed, box.font.sizePoints, size, remedy});
}

// A one-line field's text that is wider than the field: whole beyond the
// field when the row has room, else smaller, else cut with an ellipsis.
void DrawOneLineOverflow(PdfWriter& pdf, const FieldPlace& at, const FieldShape& field,
                         TextStyle style, TextView text, Sink sink) {
  const FieldDefinition& box = field.definition;
  const Text line = AsOneLine(text);
  const int32_t needed = TwipsUp(style.font->Width(line, style.sizePoints));
  const double lineHeight = style.font->LineHeight(style.sizePoints);
  const double baseline = at.y + style.font->Ascent() * style.sizePoints / 1000.0;
  const double fieldSize = style.sizePoints;
  if (needed <= box.width) {
    // Only its line ends made it more than one line.
    DrawLineAt(pdf, at, box, style, baseline, at.y, lineHeight, line, sink);
    return;
  }
  const int32_t room = RoomFor(box, FreeStretch(at.section, field, at.place.width));
  TextOverflow::Remedy remedy = TextOverflow::Remedy::IntoTheGap;
  Text drawn = line;
  if (needed > room) {
    // Widths grow with the size: the size that makes it as wide as the room.
    const double fitting = std::floor(fieldSize * room / needed * 100) / 100;
    if (fitting >= SmallestSizeFor(style)) {
      style.sizePoints = fitting;
      remedy = TextOverflow::Remedy::Shrunk;
    } else {
      style.sizePoints = SmallestSizeFor(style);
      drawn = CutToFit(line, style, room);
      remedy = TextOverflow::Remedy::Cut;
    }
  }
  // Aligned to the field as ever: a longer text runs on from the edge its
  // alignment names, a centred one both ways.
  DrawLineAt(pdf, at, box, style, baseline, at.y, lineHeight, drawn, sink);
  TellOverflow(at, box, needed, style.sizePoints, remedy, sink);
}

// The largest size, down to the smallest, at which every line of the text
// fits the box; the smallest when none does.
double SizeThatHoldsAll(TextView text, TextStyle style, const FieldDefinition& box, bool* all) {
  auto fits = [&](double size) {
    style.sizePoints = size;
    size_t consumed = 0;
    const std::vector<LineSpan> lines =
        BreakLines(text, style, box.width, LinesThatFit(style, box.height), &consumed);
    return !HasInk(text.substr(consumed)) &&
           std::none_of(lines.begin(), lines.end(), [](const LineSpan& l) { return l.overfull; });
  };
  double low = SmallestSizeFor(style);
  double high = style.sizePoints;
  *all = fits(low);
  if (!*all) return low;
  while (high - low > 0.05) {
    const double middle = (low + high) / 2;
    (fits(middle) ? low : high) = middle;
  }
  return std::floor(low * 100) / 100;
}

// Most texts are a plain line well narrower than their field: breaking
// would find it one line, so it is drawn as one, measured once. False,
// with nothing drawn, for any other text.
bool DrawShortLine(PdfWriter& pdf, const FieldPlace& at, const FieldShape& field, TextView text,
                   Sink sink) {
  const TextStyle& style = field.style;
  uint64_t advance = 0;
  if (!style.font || !(style.sizePoints > 0) || !style.font->PlainWidth(text, &advance)) {
    return false;
  }
  const double lineWidth = Font::Points(advance, style.sizePoints);
  // Short of the width by a margin far above rounding, so that breaking's
  // own comparison could not find it too wide.
  constexpr double kMarginTwips = 1e-3;
  const FieldDefinition& box = field.definition;
  if (!(lineWidth * kTwipsPerPoint <= box.width - kMarginTwips)) return false;
  // One line is placed by its ascent alone; only the plain text asks its height.
  const double lineHeight = sink.pieces ? style.font->LineHeight(style.sizePoints) : 0;
  const double ascent = style.font->Ascent() * style.sizePoints / 1000.0;
  DrawLineAt(pdf, at, box, style, at.y + ascent, at.y, lineHeight, text, sink, lineWidth);
  return true;
}

// `fitted`: the text's lines when FitText broke it into them, else empty.
void DrawTextField(PdfWriter& pdf, const FieldPlace& at, const FieldShape& field, TextView text,
                   const std::vector<LineSpan>& fitted, Sink sink) {
  if (text.empty()) return;
  const FieldDefinition& box = field.definition;
  if (fitted.empty() && DrawShortLine(pdf, at, field, text, sink)) return;
  // A piece FitText handed back fits the box in the lines it was broken
  // into; any other text is broken here. The shape's style is used as it
  // stands unless the text is shrunk: a copy would touch the font's
  // reference count, which the caller's thread touches too.
  const TextStyle* style = &field.style;
  TextStyle shrunk;
  std::vector<LineSpan> broken;
  const std::vector<LineSpan>* lines = &fitted;
  if (lines->empty()) {
    const size_t boxLines = LinesThatFit(*style, box.height);
    size_t consumed = 0;
    broken = BreakLines(text, *style, box.width, boxLines, &consumed);
    lines = &broken;
    const bool overflows =
        HasInk(text.substr(consumed)) ||
        std::any_of(broken.begin(), broken.end(), [](const LineSpan& l) { return l.overfull; });
    if (overflows && boxLines == 1) {
      DrawOneLineOverflow(pdf, at, field, *style, text, sink);
      return;
    }
    if (overflows) {
      bool all = false;
      shrunk = *style;
      shrunk.sizePoints = SizeThatHoldsAll(text, shrunk, box, &all);
      style = &shrunk;
      broken = BreakLines(text, shrunk, box.width, LinesThatFit(shrunk, box.height), &consumed);
      TellOverflow(at, box, 0, shrunk.sizePoints,
                   all ? TextOverflow::Remedy::Shrunk : TextOverflow::Remedy::Cut, sink);
    }
  }
  const double lineHeight = style->font->LineHeight(style->sizePoints);
  const double ascent = style->font->Ascent() * style->sizePoints / 1000.0;
  for (size_t i = 0; i < lines->size(); ++i) {
    const TextView line = text.substr((*lines)[i].start, (*lines)[i].length);
    if (line.empty()) continue;
    const double top = at.y + static_cast<double>(i) * lineHeight;
    DrawLineAt(pdf, at, box, *style, top + ascent, top, lineHeight, line, sink);
  }
}

// A field the engine fills in: its pattern with the numbers of the page,
// or nothing yet when it shows a count not known yet (`waits`).
Text Filled(const PrintedField& field, const PageContext& context, bool* waits) {
  const bool ofDocument = field.shape.definition.kind == FieldKind::DocumentPageNumber;
  const PatternValues values{ofDocument ? context.documentPage : context.reportPage,
                             ofDocument ? context.documentPages : context.reportPages,
                             context.title};
  const Text& pattern = field.printed.text;
  *waits = values.pages == 0 && ShowsPageCount(pattern);
  return *waits ? Text() : FillPattern(pattern, values);
}

void DrawAnyField(PdfWriter& pdf, const FieldPlace& at, const PrintedField& field,
                  const PageContext& context, Sink sink) {
  const FieldDefinition& box = field.shape.definition;
  switch (box.kind) {
    case FieldKind::Text:
      DrawTextField(pdf, at, field.shape, field.printed.text, field.printed.lines, sink);
      break;
    case FieldKind::PageNumber:
    case FieldKind::DocumentPageNumber:
    case FieldKind::Title: {
      bool waits = false;
      const Text text = Filled(field, context, &waits);
      if (waits && context.defer) {
        context.defer(at.section, field.index, at.place);
      } else {
        DrawTextField(pdf, at, field.shape, text, {}, sink);
      }
      break;
    }
    case FieldKind::Image:
      // A logo that is not there leaves its place empty: the report goes on.
      if (!field.printed.text.empty()) {
        pdf.DrawImage(ToUtf8(field.printed.text), at.x, at.y, Points(box.width),
                      Points(box.height));
      }
      break;
    case FieldKind::Line:
      pdf.DrawLine(at.x, at.y, at.x + Points(box.width), at.y + Points(box.height),
                   Points(box.pen));
      break;
    case FieldKind::Box:
      pdf.DrawRect(at.x, at.y, Points(box.width), Points(box.height), Points(box.pen), false);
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

// Sizes as the definition writes them: "8.5", "6".
std::string PointsText(double size) {
  const long tenths = std::lround(size * 10);
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
}

}  // namespace

std::string DescribeOverflow(const TextOverflow& overflow) {
  using Remedy = TextOverflow::Remedy;
  std::string message = "a text in field '" + ToUtf8(overflow.field) + "' of section '" +
                        ToUtf8(overflow.section) + "' ";
  if (overflow.neededWidth > 0) {
    message += "needs " + std::to_string(overflow.neededWidth) + " twips, the field is " +
               std::to_string(overflow.fieldWidth) + " wide: ";
  } else {
    message += "needs more lines than the field holds: ";
  }
  switch (overflow.remedy) {
    case Remedy::IntoTheGap:
      return message + "it runs on into the free space beside the field";
    case Remedy::Shrunk:
      return message + "it is drawn at " + PointsText(overflow.sizePoints) + " pt instead of " +
             PointsText(overflow.fieldSize) + " pt";
    case Remedy::Cut:
      return message + "even at " + PointsText(overflow.sizePoints) +
             " pt it does not fit, and the rest is cut off" +
             (overflow.neededWidth > 0 ? " (marked \u2026)" : "");
  }
  return message;
}

void RenderSection(PdfWriter& pdf, const PrintedSection& section, const SectionPlace& place,
                   std::vector<std::string>* plainLines, std::vector<TextOverflow>* overflows,
                   const PageContext& context, DocumentTags* tags) {
  std::vector<TextPiece> pieces;
  const Sink sink{plainLines ? &pieces : nullptr, overflows};
  const std::vector<FieldShape>& fields = section.shape->fields;
  const std::vector<size_t>& order = section.shape->order;
  // The texts were filled on another core: asked for all at once, they
  // arrive while the first fields are drawn instead of one after another.
  for (const PrintedText& printed : section.texts) __builtin_prefetch(printed.text.data());
  for (size_t k = 0; k < fields.size(); ++k) {
    const size_t i = order.empty() ? k : order[k];
    const FieldDefinition& box = fields[i].definition;
    const FieldPlace at{section, place, Points(place.left + box.left), Points(place.top + box.top)};
    if (tags) tags->BeginField(i);
    DrawAnyField(pdf, at, PrintedField{i, fields[i], section.texts[i]}, context, sink);
    if (tags) tags->EndField();
  }
  if (plainLines) *plainLines = JoinRows(std::move(pieces));
}

void DrawField(PdfWriter& pdf, const PrintedSection& section, size_t field,
               const SectionPlace& place, const PageContext& context,
               std::vector<TextOverflow>* overflows) {
  const FieldShape& shape = section.shape->fields[field];
  const FieldDefinition& box = shape.definition;
  const FieldPlace at{section, place, Points(place.left + box.left), Points(place.top + box.top)};
  DrawAnyField(pdf, at, PrintedField{field, shape, section.texts[field]}, context,
               Sink{nullptr, overflows});
}

}  // namespace qm::reportengine
