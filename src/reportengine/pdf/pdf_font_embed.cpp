#include "reportengine/pdf/pdf_font_embed.h"

#include <hb-subset.h>

#include <algorithm>

#include "core/error.h"
#include "reportengine/pdf/pdf_syntax.h"

namespace qm::reportengine::pdf {
namespace {

// Tables a PDF consumer never reads from an embedded CID font: shaping
// and layout happened when the page was written.
constexpr hb_tag_t kDroppedTables[] = {
    HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
    HB_TAG('k', 'e', 'r', 'n'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('B', 'A', 'S', 'E'),
    HB_TAG('M', 'A', 'T', 'H'), HB_TAG('m', 'o', 'r', 'x'), HB_TAG('D', 'S', 'I', 'G'),
};

void AppendUtf16Hex(std::string* out, char32_t codePoint) {
  if (codePoint >= 0x10000) {
    const char32_t offset = codePoint - 0x10000;
    AppendHex4(out, static_cast<uint16_t>(0xD800 + (offset >> 10)));
    AppendHex4(out, static_cast<uint16_t>(0xDC00 + (offset & 0x3FF)));
  } else {
    AppendHex4(out, static_cast<uint16_t>(codePoint));
  }
}

}  // namespace

FontEmbedding::FontEmbedding(std::shared_ptr<const Font> font, int fontId)
    : font_(std::move(font)), fontId_(fontId) {}

bool FontEmbedding::MapsEveryGlyph() const {
  if (!shows_.empty() && shows_[0] != kUnused) return false;
  return std::none_of(shows_.begin(), shows_.end(), [](char32_t shown) {
    return shown == 0 || shown == 0xFEFF || shown == 0xFFFE;
  });
}

void FontEmbedding::Write(PdfFile& file) const {
  const std::string fontFile = SubsetFontFile();
  const std::string name = "/" + SubsetName() + "+" + NameChars(font_->PostScriptName());
  const int cidFontId = file.NewObject();
  const int descriptorId = file.NewObject();
  const int fontFileId = file.NewObject();
  const int toUnicodeId = file.NewObject();
  auto ref = [](int id) { return std::to_string(id) + " 0 R"; };

  file.WriteObject(fontId_, "<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                                " /Encoding /Identity-H /DescendantFonts [" + ref(cidFontId) +
                                "] /ToUnicode " + ref(toUnicodeId) + " >>");
  file.WriteObject(cidFontId,
                   "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
                       " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                       " /FontDescriptor " +
                       ref(descriptorId) + " /CIDToGIDMap /Identity /DW 1000 /W " + WidthArray() +
                       " >>");
  const auto box = font_->BoundingBox();
  file.WriteObject(
      descriptorId,
      "<< /Type /FontDescriptor /FontName " + name + " /Flags " + DescriptorFlags() +
          " /FontBBox [" + std::to_string(box[0]) + " " + std::to_string(box[1]) + " " +
          std::to_string(box[2]) + " " + std::to_string(box[3]) + "] /ItalicAngle " +
          std::to_string(font_->ItalicAngle()) + " /Ascent " + std::to_string(font_->Ascent()) +
          " /Descent " + std::to_string(font_->Descent()) + " /CapHeight " +
          std::to_string(font_->CapHeight()) + " /StemV 80 /FontFile2 " + ref(fontFileId) + " >>");
  file.WriteStream(fontFileId, " /Length1 " + std::to_string(fontFile.size()), fontFile);
  file.WriteStream(toUnicodeId, "", ToUnicodeMap());
}

std::string FontEmbedding::SubsetFontFile() const {
  hb_face_t* face = hb_face_reference(font_->Face());
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  std::string data;
  if (face && input) {
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    hb_set_t* unicodes = hb_subset_input_unicode_set(input);
    hb_set_add(glyphs, 0);  // the missing glyph is always drawable
    for (size_t glyph = 0; glyph < shows_.size(); ++glyph) {
      if (shows_[glyph] == kUnused) continue;
      hb_set_add(glyphs, static_cast<hb_codepoint_t>(glyph));
      if (glyph != 0) hb_set_add(unicodes, shows_[glyph]);
    }
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t tag : kDroppedTables) hb_set_add(dropped, tag);
    // Glyph ids stay as they are: the content streams already hold them.
    // The missing glyph keeps its outline: a character no font has shows
    // as a box, not as a gap.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING |
                                         HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    if (hb_face_t* subset = hb_subset_or_fail(face, input)) {
      hb_blob_t* blob = hb_face_reference_blob(subset);
      unsigned length = 0;
      const char* bytes = hb_blob_get_data(blob, &length);
      data.assign(bytes, length);
      hb_blob_destroy(blob);
      hb_face_destroy(subset);
    }
  }
  if (input) hb_subset_input_destroy(input);
  if (face) hb_face_destroy(face);
  if (data.empty()) {
    throw RunTimeError(err::kInvalidCall,
                       FromUtf8("Cannot embed the font file \"" + font_->FilePath() + "\""));
  }
  return data;
}

// Six capitals that tell this subset from other subsets of the same font.
std::string FontEmbedding::SubsetName() const {
  uint64_t hash = 14695981039346656037ull;
  auto mix = [&](uint64_t value) {
    hash ^= value;
    hash *= 1099511628211ull;
  };
  for (char c : font_->PostScriptName()) mix(static_cast<unsigned char>(c));
  for (size_t glyph = 0; glyph < shows_.size(); ++glyph) {
    if (shows_[glyph] != kUnused) mix(glyph);
  }
  std::string tag(6, 'A');
  for (char& c : tag) {
    c = static_cast<char>('A' + hash % 26);
    hash /= 26;
  }
  return tag;
}

// Runs of consecutive glyphs: "[g [w w w] g [w]]".
std::string FontEmbedding::WidthArray() const {
  std::string out = "[";
  size_t glyph = 0;
  while (glyph < shows_.size()) {
    if (shows_[glyph] == kUnused) {
      ++glyph;
      continue;
    }
    AppendInteger(&out, static_cast<int64_t>(glyph));
    out += " [";
    for (; glyph < shows_.size() && shows_[glyph] != kUnused; ++glyph) {
      AppendInteger(&out, font_->Advance(static_cast<uint16_t>(glyph)));
      out.push_back(' ');
    }
    out.back() = ']';
    out += "\n";
  }
  out += "]";
  return out;
}

std::string FontEmbedding::ToUnicodeMap() const {
  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<uint16_t> mapped;
  // The missing glyph too: it reads as the (lowest) character drawn with it.
  for (size_t glyph = 0; glyph < shows_.size(); ++glyph) {
    if (shows_[glyph] != kUnused) mapped.push_back(static_cast<uint16_t>(glyph));
  }
  // A bfchar block holds at most 100 entries.
  for (size_t first = 0; first < mapped.size(); first += 100) {
    const size_t count = std::min<size_t>(100, mapped.size() - first);
    AppendInteger(&map, static_cast<int64_t>(count));
    map += " beginbfchar\n";
    for (size_t i = first; i < first + count; ++i) {
      map.push_back('<');
      AppendHex4(&map, mapped[i]);
      map += "> <";
      AppendUtf16Hex(&map, shows_[mapped[i]]);
      map += ">\n";
    }
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return map;
}

std::string FontEmbedding::DescriptorFlags() const {
  int flags = 4;  // symbolic: the glyphs are addressed by id, not by a standard encoding
  if (font_->FixedPitch()) flags |= 1;
  if (font_->Serif()) flags |= 2;
  if (font_->ItalicAngle() != 0) flags |= 64;
  return std::to_string(flags);
}

}  // namespace qm::reportengine::pdf
