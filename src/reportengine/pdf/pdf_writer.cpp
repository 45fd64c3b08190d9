#include "reportengine/pdf/pdf_writer.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "reportengine/pdf/pdf_file.h"
#include "reportengine/pdf/pdf_font_embed.h"
#include "reportengine/pdf/pdf_image.h"
#include "reportengine/pdf/pdf_metadata.h"
#include "reportengine/pdf/pdf_output_intent.h"
#include "reportengine/pdf/pdf_structure.h"
#include "reportengine/pdf/pdf_syntax.h"
#include "reportengine/text/code_points.h"
#include "reportengine/text/text_layout.h"

namespace qm::reportengine {

using pdf::AppendHex4;
using pdf::AppendInteger;
using pdf::AppendNumber;

namespace {

// A font or an image, with the last page whose resources list it.
template <typename Item>
struct Resource {
  Item item;
  int number = 0;  // /F1, /Im1 ...
  int listedOnPage = -1;
};

struct PageResources {
  std::vector<std::pair<int, int>> fonts;   // resource number, object
  std::vector<std::pair<int, int>> images;  // resource number, object
  std::vector<int> forms;                   // objects, named by their numbers
  void Clear() {
    fonts.clear();
    images.clear();
    forms.clear();
  }
};

struct Bookmark {
  std::string title;
  int page = 0;  // its object
  double top = 0;
};

RunTimeError Misuse(const char16_t* what) { return RunTimeError(err::kInvalidCall, what); }

// An archival file holds at most this many objects; the metadata, output
// intent, catalog, parent tree and the last object streams come after the
// information dictionary.
constexpr int kMaxArchivalObjects = 8388607;
constexpr int kObjectsAfterInfo = 16;

}  // namespace

struct PdfWriter::State {
  State(int descriptor, const std::string& shownAs, DocumentInfo documentInfo)
      : file(descriptor, shownAs), info(std::move(documentInfo)), created(std::time(nullptr)) {
    ReserveTopObjects();
  }
  void ReserveTopObjects() {
    // The title goes into the XML metadata too, which holds no controls.
    info.title = WithoutControls(std::move(info.title));
    catalogId = file.NewObject();
    pagesId = file.NewObject();
    if (info.tagged) structure = std::make_unique<pdf::StructureTree>(file);
  }

  pdf::PdfFile file;
  DocumentInfo info;
  std::time_t created;
  int catalogId = 0;
  int pagesId = 0;
  std::vector<int> pageIds;
  std::vector<Resource<pdf::FontEmbedding>> fonts;
  std::unordered_map<const Font*, size_t> fontIndex;
  const Font* lastFont = nullptr;  // the font drawn last and its index
  size_t lastIndex = 0;
  // By font, as `fonts`, and by BMP unit: what plain text draws a unit
  // with, found at its first use in the document (its use then noted
  // once), so that a line costs one lookup a unit. Empty until the font
  // draws plain text. A glyph whose code needs no escape is held as the
  // code's two bytes in the order they are written, with nothing above
  // them, so that a unit is one store and four units one test.
  std::vector<std::vector<uint32_t>> unitCodes;
  static constexpr uint32_t kCodeBytes = 0xFFFF;  // at most: a code's two bytes, nothing above
  static constexpr uint32_t kUnseen = 0x10000;
  static constexpr uint32_t kEscaped = 0x20000;  // | the glyph: a byte of its code is escaped
  static constexpr uint32_t kNeedsLayout = 0x40000;
  uint32_t* UnitCodes(size_t font) {
    if (unitCodes.size() <= font) unitCodes.resize(font + 1);
    std::vector<uint32_t>& codes = unitCodes[font];
    if (codes.empty()) codes.assign(0x10000, kUnseen);
    return codes.data();
  }
  [[gnu::noinline]] static uint32_t FirstUse(const Font& font, pdf::FontEmbedding& embedding,
                                             char16_t unit) {
    if (font.PlainAdvances()[unit] == Font::kNotPlain) return kNeedsLayout;
    const uint16_t glyph = font.Glyph(unit);
    embedding.Use(glyph, unit);
    char code[pdf::kGlyphCodeRoom];
    if (pdf::PutGlyphCode(code, glyph) - code != 2) return kEscaped | glyph;
    uint16_t bytes = 0;
    std::memcpy(&bytes, code, sizeof bytes);
    return bytes;
  }
  static char* PutCodeBytes(char* at, uint32_t code) {
    const auto bytes = static_cast<uint16_t>(code);
    std::memcpy(at, &bytes, sizeof bytes);
    return at + sizeof bytes;
  }
  std::unordered_map<std::string, Resource<pdf::EmbeddedImage>> images;
  int imageCount = 0;
  // The open page, or form (formId then names it).
  bool pageOpen = false;
  int formId = 0;
  int canvas = 0;  // counts pages and forms begun: which one a resource was listed on
  double pageWidth = 0;
  double pageHeight = 0;
  std::string content;
  PageResources resources;
  int textFont = 0;  // the page's current text font (0: none yet) and size
  double textSize = 0;
  pdf::RecentNumbers numbers;  // where texts were placed lately
  bool finished = false;
  bool declaredArchival = false;
  std::unique_ptr<pdf::StructureTree> structure;  // when tagged
  // The open marked sequence: where its operator begins and ends in the
  // content, and its element (0: decoration).
  size_t markedAt = 0;
  size_t markedBody = 0;
  int markedElement = 0;
  bool marking = false;
  // Whether a page of a tagged document drew outside any marked sequence:
  // the file then does not claim to be accessible.
  bool drewUnmarked = false;
  bool declaredAccessible = false;
  void BeginMarked(int element);
  void NoteDrawing() {
    if (structure && !marking && formId == 0) drewUnmarked = true;
  }

  std::vector<Bookmark> bookmarks;
  int PageNumber() const { return static_cast<int>(pageIds.size()); }
  double Y(double yFromTop) const { return pageHeight - yFromTop; }
  void RequirePage() const {
    if (!pageOpen) throw Misuse(u"Drawing needs an open page");
  }
  // Characters no installed font has, and whether controls were dropped.
  std::vector<char32_t> missing;
  bool droppedControls = false;

  // The font's resource, listed on the open page or form. Lines of one
  // font follow each other: the last one is tried first.
  Resource<pdf::FontEmbedding>& UseFont(const std::shared_ptr<const Font>& font) {
    if (font.get() == lastFont && fonts[lastIndex].listedOnPage == canvas) return fonts[lastIndex];
    return ListFont(font);
  }
  Resource<pdf::FontEmbedding>& ListFont(const std::shared_ptr<const Font>& font);
  void SetTextFont(int number, double sizePoints);
  // The same at `at`; returns the end. It takes at most kTextFontRoom
  // bytes, and for a size that is not huge no more than the font's number
  // (kIntegerRoom), the size's NumberRoom and "/F  Tf ".
  static constexpr size_t kTextFontRoom =
      sizeof "/F  Tf " + pdf::kIntegerRoom + pdf::kLongNumberRoom;
  char* PutTextFont(char* at, int number, double sizePoints);
  void MoveTextTo(double x, double y);
  void DrawRun(const GlyphRun& run, pdf::FontEmbedding& embedding, double size, double* pen,
               double y);
  void DrawLaidOut(const std::shared_ptr<const Font>& font, double size, double x, double y,
                   TextView text);
  void WritePage();
  std::string ResourceEntries() const;
  void WriteForm();
  void WriteFonts();
  int WriteOutline();
  void WritePageTree();
  int WriteInfo();
  int WriteMetadata();
  void WriteCatalog();
  std::string FileId() const;
};

Resource<pdf::FontEmbedding>& PdfWriter::State::ListFont(const std::shared_ptr<const Font>& font) {
  if (font.get() != lastFont) {
    auto [found, added] = fontIndex.emplace(font.get(), fonts.size());
    if (added) {
      fonts.push_back(
          {pdf::FontEmbedding(font, file.NewObject()), static_cast<int>(fonts.size()) + 1});
    }
    lastFont = font.get();
    lastIndex = found->second;
  }
  auto& resource = fonts[lastIndex];
  if (resource.listedOnPage != canvas) {
    resource.listedOnPage = canvas;
    resources.fonts.emplace_back(resource.number, resource.item.FontId());
  }
  return resource;
}

void PdfWriter::State::SetTextFont(int number, double sizePoints) {
  char operators[kTextFontRoom];
  content.append(operators, PutTextFont(operators, number, sizePoints));
}

char* PdfWriter::State::PutTextFont(char* at, int number, double sizePoints) {
  // The text font is part of the graphics state and lasts the page: it is
  // set again only when it changes.
  if (number == textFont && sizePoints == textSize) return at;
  textFont = number;
  textSize = sizePoints;
  at = pdf::PutLiteral(at, "/F");
  at = pdf::PutInteger(at, number);
  *at++ = ' ';
  at = pdf::PutNumber(at, sizePoints);
  return pdf::PutLiteral(at, " Tf ");
}

void PdfWriter::State::MoveTextTo(double x, double y) {
  using namespace std::string_view_literals;
  content += "1 0 0 1 "sv;
  AppendNumber(&content, x);
  content.push_back(' ');
  AppendNumber(&content, y);
  content += " Tm "sv;
}

namespace {

// A cluster's characters as the text a reader extracts for its glyphs.
// Extraction reads the glyphs of a right-to-left run in the order they are
// drawn and turns the line back into reading order, so such a cluster's
// characters are given in drawn order too.
std::string ActualText(std::u32string codes, bool rightToLeft) {
  if (rightToLeft) std::reverse(codes.begin(), codes.end());
  Text text;
  for (char32_t c : codes) AppendCodePoint(&text, c);
  return pdf::TextString(ToUtf8(text));
}

}  // namespace

// A shaped run's glyphs as HarfBuzz placed them: a TJ for the glyphs on
// the baseline, with an adjustment wherever the placed advance differs from
// the font's width, and a glyph of its own where it is moved off its pen
// position (a mark on its base). A cluster that its glyphs alone do not
// read back as (a ligature, a conjunct, a letter with its marks, the
// missing glyph) is marked with the characters it stands for.
void PdfWriter::State::DrawRun(const GlyphRun& run, pdf::FontEmbedding& embedding, double size,
                               double* pen, double y) {
  const Font& font = embedding.GetFont();
  const double scale = size / 1000.0;
  bool inArray = false;
  auto closeArray = [&] {
    if (inArray) content += "] TJ ";
    inArray = false;
  };
  const size_t count = run.glyphs.size();
  for (size_t first = 0; first < count;) {
    size_t end = first + 1;
    while (end < count && run.clusters[end] == run.clusters[first]) ++end;
    bool plain = true;
    const std::u32string codes = ClusterText(run, first, &plain);
    if (!plain) {
      closeArray();
      content += "/Span << /ActualText " + ActualText(codes, run.rightToLeft) + " >> BDC ";
    }
    for (size_t i = first; i < end; ++i) {
      const uint16_t glyph = run.glyphs[i];
      embedding.Use(glyph, codes[0]);
      if (run.xOffsets[i] != 0 || run.yOffsets[i] != 0) {
        closeArray();
        MoveTextTo(*pen + run.xOffsets[i] * scale, y + run.yOffsets[i] * scale);
        content.push_back('<');
        AppendHex4(&content, glyph);
        content += "> Tj ";
      } else {
        if (!inArray) {
          MoveTextTo(*pen, y);
          content += "[";
          inArray = true;
        }
        content.push_back('<');
        AppendHex4(&content, glyph);
        content.push_back('>');
        const int32_t adjustment = static_cast<int32_t>(font.Advance(glyph)) - run.advances[i];
        if (adjustment != 0) AppendInteger(&content, adjustment);
      }
      *pen += run.advances[i] * scale;
    }
    if (!plain) {
      closeArray();
      content += "EMC ";
    }
    first = end;
  }
  closeArray();
}

void PdfWriter::State::DrawLaidOut(const std::shared_ptr<const Font>& font, double size, double x,
                                   double y, TextView text) {
  const LaidOutLine line = LayOutLine(*font, text);
  for (char32_t c : line.missing) {
    if (std::find(missing.begin(), missing.end(), c) == missing.end()) missing.push_back(c);
  }
  droppedControls = droppedControls || line.droppedControls;
  double pen = x;
  for (const GlyphRun& run : line.runs) {
    auto& resource = UseFont(run.fallback ? run.fallback : font);
    content += "BT ";
    SetTextFont(resource.number, size);
    DrawRun(run, resource.item, size, &pen, y);
    content += "ET ";
  }
  content += "\n";
}

void PdfWriter::State::WritePage() {
  const int contentId = file.NewObject();
  // Copied rather than swapped for a buffer the deflating threads used
  // last: the page's buffer stays in this core's cache for the next page,
  // where every line of a buffer from another core would be a miss, one
  // line in every few texts drawn.
  file.WriteStream(contentId, "", std::string_view(content));
  std::string page = "<< /Type /Page /Parent ";
  AppendInteger(&page, pagesId);
  page += " 0 R /MediaBox [0 0 ";
  pdf::AppendPaperSize(&page, pageWidth);
  page.push_back(' ');
  pdf::AppendPaperSize(&page, pageHeight);
  page += "] /Resources << /ProcSet [/PDF /Text /ImageC]" + ResourceEntries() + " >>";
  if (structure && structure->EndPage(PageNumber() - 1)) {
    page += " /StructParents ";
    AppendInteger(&page, PageNumber() - 1);
  }
  page += " /Contents ";
  AppendInteger(&page, contentId);
  page += " 0 R >>";
  file.WriteObject(pageIds.back(), page);
  content.clear();
  resources.Clear();
  textFont = 0;
  pageOpen = false;
}

// The fonts, images and forms the open page or form draws with.
std::string PdfWriter::State::ResourceEntries() const {
  std::string entries;
  auto add = [&entries](const char* prefix, int number, int id) {
    entries += prefix;
    AppendInteger(&entries, number);
    entries.push_back(' ');
    AppendInteger(&entries, id);
    entries += " 0 R";
  };
  if (!resources.fonts.empty()) {
    entries += " /Font <<";
    for (auto [number, id] : resources.fonts) add(" /F", number, id);
    entries += " >>";
  }
  if (!resources.images.empty() || !resources.forms.empty()) {
    entries += " /XObject <<";
    for (auto [number, id] : resources.images) add(" /Im", number, id);
    for (int id : resources.forms) add(" /Fm", id, id);
    entries += " >>";
  }
  return entries;
}

void PdfWriter::State::WriteForm() {
  std::string entries = "/Type /XObject /Subtype /Form /BBox [0 0 ";
  pdf::AppendPaperSize(&entries, pageWidth);
  entries.push_back(' ');
  pdf::AppendPaperSize(&entries, pageHeight);
  entries += "] /Resources <<" + ResourceEntries() + " >>";
  file.WriteStream(formId, entries, std::string_view(content));
  content.clear();
  resources.Clear();
  textFont = 0;
  pageOpen = false;
  formId = 0;
}

void PdfWriter::State::WriteFonts() {
  for (const auto& font : fonts) font.item.Write(file);
}

void PdfWriter::State::WritePageTree() {
  std::string tree = "<< /Type /Pages /Count ";
  AppendInteger(&tree, static_cast<int64_t>(pageIds.size()));
  tree += " /Kids [";
  for (size_t i = 0; i < pageIds.size(); ++i) {
    tree += i % 10 == 0 ? "\n" : " ";
    AppendInteger(&tree, pageIds[i]);
    tree += " 0 R";
  }
  tree += "] >>";
  file.WriteObject(pagesId, tree);
}

namespace {

std::string Reference(int id) { return std::to_string(id) + " 0 R"; }

}  // namespace

// The outline: one level of entries in the order they were added; 0 when
// there is none to write, for a single entry helps nobody find anything.
int PdfWriter::State::WriteOutline() {
  if (bookmarks.size() < 2) return 0;
  const int outlineId = file.NewObject();
  std::vector<int> ids(bookmarks.size());
  for (int& id : ids) id = file.NewObject();
  for (size_t i = 0; i < bookmarks.size(); ++i) {
    std::string entry =
        "<< /Title " + pdf::TextString(bookmarks[i].title) + " /Parent " + Reference(outlineId);
    if (i > 0) entry += " /Prev " + Reference(ids[i - 1]);
    if (i + 1 < ids.size()) entry += " /Next " + Reference(ids[i + 1]);
    entry += " /Dest [" + Reference(bookmarks[i].page) + " /XYZ 0 ";
    AppendNumber(&entry, bookmarks[i].top);
    entry += " null] >>";
    file.WriteObject(ids[i], entry);
  }
  file.WriteObject(outlineId, "<< /Type /Outlines /First " + Reference(ids.front()) + " /Last " +
                                  Reference(ids.back()) + " /Count " + std::to_string(ids.size()) +
                                  " >>");
  return outlineId;
}

// The metadata stream is left as it is, not deflated: archival readers take
// it as plain XML.
int PdfWriter::State::WriteMetadata() {
  const int metadataId = file.NewObject();
  const std::string packet =
      pdf::XmpPacket({info.title, info.producer, created, declaredArchival, declaredAccessible});
  file.WritePlainStream(metadataId, " /Type /Metadata /Subtype /XML", packet);
  return metadataId;
}

void PdfWriter::State::WriteCatalog() {
  std::string catalog = "<< /Type /Catalog /Pages " + Reference(pagesId);
  if (const int outlineId = WriteOutline()) {
    catalog += " /Outlines " + Reference(outlineId) + " /PageMode /UseOutlines";
  }
  if (info.archival || declaredAccessible) catalog += " /Metadata " + Reference(WriteMetadata());
  if (info.archival) {
    catalog += " /OutputIntents [" + Reference(pdf::WriteSrgbOutputIntent(file)) + "]";
  }
  if (!info.language.empty()) catalog += " /Lang " + pdf::TextString(info.language);
  catalog += " /ViewerPreferences << /DisplayDocTitle true >>";
  if (structure) {
    catalog += " /MarkInfo << /Marked true >> /StructTreeRoot " + Reference(structure->Finish());
  }
  catalog += " >>";
  file.WriteObject(catalogId, catalog);
}

int PdfWriter::State::WriteInfo() {
  const int infoId = file.NewObject();
  std::string dictionary = "<<";
  if (!info.title.empty()) dictionary += " /Title " + pdf::TextString(info.title);
  dictionary += " /Producer " + pdf::TextString(info.producer) + " /CreationDate " +
                pdf::TextString(pdf::DateString(created)) + " /ModDate " +
                pdf::TextString(pdf::DateString(created)) + " >>";
  file.WriteObject(infoId, dictionary);
  return infoId;
}

// Identifies the file among others: its time, title and size.
std::string PdfWriter::State::FileId() const {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&](uint64_t value) {
    hash ^= value;
    hash *= 1099511628211ull;
  };
  mix(static_cast<uint64_t>(created));
  for (char c : info.title) mix(static_cast<unsigned char>(c));
  mix(pageIds.size());
  std::string id;
  for (int half = 0; half < 2; ++half) {
    mix(static_cast<uint64_t>(half));
    for (int shift = 48; shift >= 0; shift -= 16) {
      AppendHex4(&id, static_cast<uint16_t>(hash >> shift));
    }
  }
  return id;
}

PdfWriter::PdfWriter(int descriptor, const std::string& shownAs, DocumentInfo info)
    : state_(std::make_unique<State>(descriptor, shownAs, std::move(info))) {}

PdfWriter::~PdfWriter() = default;

void PdfWriter::BeginPage(double widthPoints, double heightPoints) {
  if (state_->finished) throw Misuse(u"The PDF document is already finished");
  if (state_->formId) throw Misuse(u"A page cannot begin while a form is drawn");
  if (state_->pageOpen) EndPage();
  state_->pageIds.push_back(state_->file.NewObject());
  state_->pageOpen = true;
  ++state_->canvas;
  state_->pageWidth = widthPoints;
  state_->pageHeight = heightPoints;
}

void PdfWriter::DrawText(const std::shared_ptr<const Font>& font, double sizePoints, double x,
                         double baselineY, TextView text) {
  State& s = *state_;
  s.RequirePage();
  if (!font) throw Misuse(u"Text needs a font");
  if (text.empty()) return;
  s.NoteDrawing();
  auto& resource = s.UseFont(font);
  std::string& out = s.content;
  // What a line that turns out to need laying out takes back.
  const size_t begin = out.size();
  const int textFont = s.textFont;
  const double textSize = s.textSize;
  const double y = s.Y(baselineY);
  // The operators go into room made once for the line: its numbers, and
  // the codes of its units, each at most kGlyphCodeRoom bytes.
  constexpr size_t kOperatorsRoom = sizeof "BT /F" + pdf::kIntegerRoom + sizeof " " +
                                    sizeof " Tf " + sizeof " " + sizeof " Td (" +
                                    sizeof ") Tj ET\n";
  out.resize(begin + kOperatorsRoom + pdf::NumberRoom(sizePoints) + pdf::NumberRoom(x) +
             pdf::NumberRoom(y) + pdf::kGlyphCodeRoom * text.size());
  char* at = pdf::PutLiteral(out.data() + begin, "BT ");
  at = s.PutTextFont(at, resource.number, sizePoints);
  at = s.numbers.Put(at, x);
  *at++ = ' ';
  at = s.numbers.Put(at, y);
  at = pdf::PutLiteral(at, " Td (");
  // Plain text is drawn by the table, one lookup a unit, four units at a
  // time while none needs more than its code's two bytes.
  uint32_t* known = s.UnitCodes(s.lastIndex);
  const char16_t* unit = text.data();
  const char16_t* const end = unit + text.size();
  while (unit != end) {
    for (; end - unit >= 4; unit += 4) {
      const uint32_t a = known[unit[0]];
      const uint32_t b = known[unit[1]];
      const uint32_t c = known[unit[2]];
      const uint32_t d = known[unit[3]];
      if ((a | b | c | d) > State::kCodeBytes) break;
      at = State::PutCodeBytes(at, a);
      at = State::PutCodeBytes(at, b);
      at = State::PutCodeBytes(at, c);
      at = State::PutCodeBytes(at, d);
    }
    // The four that hold another kind of code, or the last few, one by one.
    const char16_t* const group = unit + std::min<ptrdiff_t>(end - unit, 4);
    for (; unit != group; ++unit) {
      uint32_t code = known[*unit];
      if (code > State::kCodeBytes) {
        if (code == State::kUnseen) {
          code = known[*unit] = State::FirstUse(*font, resource.item, *unit);
        }
        if (code == State::kNeedsLayout) {
          out.resize(begin);
          s.textFont = textFont;
          s.textSize = textSize;
          s.DrawLaidOut(font, sizePoints, x, y, text);
          return;
        }
        if (code & State::kEscaped) {
          at = pdf::PutGlyphCode(at, static_cast<uint16_t>(code));
          continue;
        }
      }
      at = State::PutCodeBytes(at, code);
    }
  }
  at = pdf::PutLiteral(at, ") Tj ET\n");
  out.resize(static_cast<size_t>(at - out.data()));
}

bool PdfWriter::DeclaredArchival() const { return state_->declaredArchival; }

bool PdfWriter::DeclaredAccessible() const { return state_->declaredAccessible; }

const std::vector<char32_t>& PdfWriter::MissingCharacters() const { return state_->missing; }

bool PdfWriter::DroppedControls() const { return state_->droppedControls; }

void PdfWriter::DrawLine(double x1, double y1, double x2, double y2, double lineWidth) {
  State& s = *state_;
  s.RequirePage();
  if (!(lineWidth > 0)) return;
  s.NoteDrawing();
  std::string& out = s.content;
  AppendNumber(&out, lineWidth);
  out += " w ";
  AppendNumber(&out, x1);
  out.push_back(' ');
  AppendNumber(&out, s.Y(y1));
  out += " m ";
  AppendNumber(&out, x2);
  out.push_back(' ');
  AppendNumber(&out, s.Y(y2));
  out += " l S\n";
}

void PdfWriter::DrawRect(double x, double y, double width, double height, double lineWidth,
                         bool fill, double fillGray) {
  State& s = *state_;
  s.RequirePage();
  const bool stroke = lineWidth > 0;
  if (!stroke && !fill) return;
  s.NoteDrawing();
  std::string& out = s.content;
  out += "q ";
  if (fill) {
    AppendNumber(&out, std::clamp(fillGray, 0.0, 1.0));
    out += " g ";
  }
  if (stroke) {
    AppendNumber(&out, lineWidth);
    out += " w ";
  }
  AppendNumber(&out, x);
  out.push_back(' ');
  AppendNumber(&out, s.Y(y + height));
  out.push_back(' ');
  AppendNumber(&out, width);
  out.push_back(' ');
  AppendNumber(&out, height);
  out += fill && stroke ? " re B Q\n" : fill ? " re f Q\n" : " re S Q\n";
}

bool PdfWriter::DrawImage(const std::string& path, double x, double y, double width,
                          double height) {
  State& s = *state_;
  s.RequirePage();
  auto found = s.images.find(path);
  if (found == s.images.end()) {
    // A file that cannot be read is remembered too, so that it is tried once.
    pdf::EmbeddedImage image = pdf::EmbedImage(s.file, path);
    const int number = image.id ? ++s.imageCount : 0;
    found = s.images.emplace(path, Resource<pdf::EmbeddedImage>{image, number}).first;
  }
  auto& resource = found->second;
  const pdf::EmbeddedImage& image = resource.item;
  if (!image.id) return false;
  const double scale = std::min(width / image.widthPixels, height / image.heightPixels);
  if (!(scale > 0)) return true;
  if (resource.listedOnPage != s.canvas) {
    resource.listedOnPage = s.canvas;
    s.resources.images.emplace_back(resource.number, image.id);
  }
  s.NoteDrawing();
  const double shownWidth = image.widthPixels * scale;
  const double shownHeight = image.heightPixels * scale;
  const double left = x + (width - shownWidth) / 2;
  const double top = y + (height - shownHeight) / 2;
  std::string& out = s.content;
  out += "q ";
  AppendNumber(&out, shownWidth);
  out += " 0 0 ";
  AppendNumber(&out, shownHeight);
  out.push_back(' ');
  AppendNumber(&out, left);
  out.push_back(' ');
  AppendNumber(&out, s.Y(top + shownHeight));
  out += " cm /Im";
  AppendInteger(&out, resource.number);
  out += " Do Q\n";
  return true;
}

int PdfWriter::OpenElement(const char* type, int parent, std::string_view alt,
                           std::string_view attributes) {
  State& s = *state_;
  if (!s.structure) return 0;
  return s.structure->Open(type, parent == 0 ? s.structure->DocumentElement() : parent, alt,
                           attributes);
}

void PdfWriter::CloseElement(int element) {
  if (state_->structure && element != 0) state_->structure->Close(element);
}

// The operators as short as they may be: a name, a dictionary and an
// operator need no space between them.
void PdfWriter::State::BeginMarked(int element) {
  using namespace std::string_view_literals;
  markedAt = content.size();
  markedElement = element;
  if (element == 0) {
    content += "/Artifact BMC\n"sv;
  } else {
    std::string_view type;
    const int mcid = structure->Mark(element, pageIds.back(), &type);
    content.resize(markedAt + sizeof "/<</MCID >>BDC\n" + type.size() + pdf::kIntegerRoom);
    char* at = content.data() + markedAt;
    *at++ = '/';
    at = std::copy(type.begin(), type.end(), at);
    at = pdf::PutLiteral(at, "<</MCID ");
    at = pdf::PutInteger(at, mcid);
    at = pdf::PutLiteral(at, ">>BDC\n");
    content.resize(static_cast<size_t>(at - content.data()));
  }
  markedBody = content.size();
  marking = true;
}

void PdfWriter::BeginContent(int element) {
  State& s = *state_;
  s.RequirePage();
  // Content of no element is decoration: every BeginContent has its EMC.
  if (s.structure) s.BeginMarked(element);
}

void PdfWriter::BeginArtifact() {
  State& s = *state_;
  s.RequirePage();
  if (s.structure) s.BeginMarked(0);
}

bool PdfWriter::EndMarked() {
  State& s = *state_;
  s.RequirePage();
  if (!s.structure) return true;
  s.marking = false;
  if (s.content.size() == s.markedBody) {
    s.content.resize(s.markedAt);
    if (s.markedElement != 0) s.structure->Unmark(s.markedElement);
    return false;
  }
  s.content.append("EMC\n", 4);
  return true;
}

void PdfWriter::DiscardElement(int element) {
  if (state_->structure && element != 0) state_->structure->Discard(element);
}

void PdfWriter::EndPage() {
  state_->RequirePage();
  if (state_->formId) throw Misuse(u"A form is ended with EndForm");
  state_->WritePage();
}

int PdfWriter::ReserveForm() { return state_->file.NewObject(); }

void PdfWriter::ShowForm(int form) {
  State& s = *state_;
  s.RequirePage();
  if (s.formId) throw Misuse(u"A form is shown on a page");
  s.NoteDrawing();
  s.resources.forms.push_back(form);
  s.content += "/Fm";
  AppendInteger(&s.content, form);
  s.content += " Do\n";
}

void PdfWriter::BeginForm(int form, double widthPoints, double heightPoints) {
  State& s = *state_;
  if (s.finished) throw Misuse(u"The PDF document is already finished");
  if (s.pageOpen) throw Misuse(u"A form is drawn while no page is open");
  s.pageOpen = true;
  s.formId = form;
  ++s.canvas;
  s.pageWidth = widthPoints;
  s.pageHeight = heightPoints;
}

void PdfWriter::EndForm() {
  State& s = *state_;
  if (!s.formId) throw Misuse(u"No form is being drawn");
  s.WriteForm();
}

void PdfWriter::AddBookmark(const std::string& title) {
  State& s = *state_;
  s.RequirePage();
  if (s.formId) throw Misuse(u"A bookmark points at a page");
  s.bookmarks.push_back({title, s.pageIds.back(), s.pageHeight});
}

void PdfWriter::Finish() {
  State& s = *state_;
  if (s.finished) return;
  // A failure on the way leaves nothing to finish again: the temporary file
  // goes with the writer.
  s.finished = true;
  if (s.formId) throw Misuse(u"A form is still being drawn");
  if (s.pageOpen) s.WritePage();
  s.WriteFonts();
  s.WritePageTree();
  const int infoId = s.WriteInfo();
  const bool textReadsBack = std::all_of(
      s.fonts.begin(), s.fonts.end(), [](const auto& font) { return font.item.MapsEveryGlyph(); });
  s.declaredArchival = s.info.archival &&
                       s.file.ObjectCount() + kObjectsAfterInfo <= kMaxArchivalObjects &&
                       textReadsBack;
  // Accessible: every page's content is in the tree or decoration, the
  // title is shown and the language named, every glyph reads as text.
  s.declaredAccessible = s.structure && !s.drewUnmarked && !s.info.title.empty() &&
                         !s.info.language.empty() && textReadsBack;
  s.WriteCatalog();
  s.file.Commit(s.catalogId, infoId, s.FileId());
}

}  // namespace qm::reportengine
