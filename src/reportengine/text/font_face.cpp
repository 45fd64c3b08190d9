/*
 * Turns one face of a font file into lookup tables with HarfBuzz, so that measuring text later
 * needs no HarfBuzz call. Open rejects faces without TrueType outlines, then the constructor runs
 * the readers in order: character map, advances, metrics and finally the plain-unit table, which
 * combines the first two. Lengths are stored in thousandths of the em, while the shaping font kept
 * beside them works in the face's own units. TableReader supplies the raw sfnt fields that are
 * read directly from their tables.
 */
#include <hb-ot.h>

#include <algorithm>
#include <cmath>

#include "reportengine/text/font.h"

namespace qm::reportengine {
namespace {

// Font units to thousandths of the em, the unit of PDF glyph space.
int ToThousandths(double fontUnits, unsigned unitsPerEm) {
  // With 2048 units per em, 1139 units become 556.15 and are stored as 556. Halves round away from
  // zero, so ascents and descents round alike.
  return static_cast<int>(std::lround(fontUnits * 1000.0 / unitsPerEm));
}

// A big-endian field of an sfnt table; 0 when the table is too short.
struct TableReader {
  hb_blob_t* blob;
  const uint8_t* data;
  unsigned length;

  // Holds a reference on the table's blob until destruction; `data` points into it and must not
  // outlive the reader. A missing table gives an empty blob, so its fields read as 0.
  TableReader(hb_face_t* face, hb_tag_t tag) : blob(hb_face_reference_table(face, tag)) {
    data = reinterpret_cast<const uint8_t*>(hb_blob_get_data(blob, &length));
  }
  ~TableReader() { hb_blob_destroy(blob); }
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  bool Present() const { return length > 0; }
  uint32_t U32(unsigned offset) const {
    if (offset + 4 > length) return 0;
    return (uint32_t{data[offset]} << 24) | (uint32_t{data[offset + 1]} << 16) |
           (uint32_t{data[offset + 2]} << 8) | data[offset + 3];
  }
  int16_t I16(unsigned offset) const {
    if (offset + 2 > length) return 0;
    // The cast restores the sign: bytes FF 38 give -200, not 65336.
    return static_cast<int16_t>((data[offset] << 8) | data[offset + 1]);
  }
  uint8_t U8(unsigned offset) const { return offset < length ? data[offset] : 0; }
};

// Requiring glyf and loca turns away OpenType faces that carry only CFF outlines.
bool IsEmbeddableTrueType(hb_face_t* face) {
  TableReader glyf(face, HB_TAG('g', 'l', 'y', 'f'));
  TableReader loca(face, HB_TAG('l', 'o', 'c', 'a'));
  TableReader cmap(face, HB_TAG('c', 'm', 'a', 'p'));
  return glyf.Present() && loca.Present() && cmap.Present() && hb_face_get_glyph_count(face) > 0;
}

}  // namespace

std::unique_ptr<Font> Font::Open(const std::string& path, unsigned index) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
  if (!blob) return nullptr;
  hb_face_t* face = hb_face_create(blob, index);
  hb_blob_destroy(blob);  // the face holds its own reference
  if (!IsEmbeddableTrueType(face)) {
    hb_face_destroy(face);
    return nullptr;
  }
  // The Font owns the face from here, so the early return below releases it through the
  // destructor.
  std::unique_ptr<Font> font(new Font(path, face));
  if (font->bmp_[U' '] == 0) return nullptr;  // not a text font
  return font;
}

// The order matters: ReadMetrics may look up the glyph of 'H', and MarkPlainUnits needs both the
// character map and the advances.
Font::Font(std::string path, hb_face_t* face) : path_(std::move(path)), face_(face) {
  hb_face_make_immutable(face_);
  unitsPerEm_ = hb_face_get_upem(face_);
  shapingFont_ = hb_font_create(face_);
  hb_font_set_scale(shapingFont_, static_cast<int>(unitsPerEm_), static_cast<int>(unitsPerEm_));
  hb_font_make_immutable(shapingFont_);
  ReadCharacterMap();
  ReadAdvances();
  ReadMetrics();
  MarkPlainUnits();
}

Font::~Font() {
  hb_font_destroy(shapingFont_);
  hb_face_destroy(face_);
}

namespace {

// Characters that need neither shaping nor reordering: Latin, Greek and
// Cyrillic letters without combining marks, and the common punctuation,
// currency and letterlike signs. Controls, the soft hyphen, combining
// marks and the directional formatting characters are not among them.
bool IsPlainCharacter(char32_t c) {
  if (c < 0x0300)
    return c == U'\t' || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c != 0xAD);
  if (c >= 0x0370 && c <= 0x03FF) return true;
  // U+0483 to U+0489 are the combining Cyrillic marks.
  if (c >= 0x0400 && c <= 0x052F) return c < 0x0483 || c > 0x0489;
  if (c >= 0x1E00 && c <= 0x1FFF) return true;  // Latin and Greek extended, precomposed
  // This range and the next step around the zero-width and directional characters below U+2010 and
  // the separators and embedding controls from U+2028 to U+202E.
  if (c >= 0x2010 && c <= 0x2027) return true;
  if (c >= 0x2030 && c <= 0x205E) return true;
  if (c >= 0x20A0 && c <= 0x20BF) return true;
  return c >= 0x2100 && c <= 0x214F;
}

}  // namespace

void Font::MarkPlainUnits() {
  // A full 65536 entries let any UTF-16 unit index the table without a bounds check. Surrogates
  // and characters the face lacks keep kNotPlain.
  plainAdvances_.assign(0x10000, kNotPlain);
  for (char32_t unit = 0; unit < 0x10000; ++unit) {
    if (IsPlainCharacter(unit) && bmp_[unit] != 0) {
      // Capped at 0xFFFE, since an advance of 0xFFFF would read as kNotPlain.
      plainAdvances_[unit] = std::min<uint16_t>(Advance(bmp_[unit]), kNotPlain - 1);
    }
  }
}

void Font::ReadCharacterMap() {
  hb_font_t* font = hb_font_create(face_);
  hb_set_t* unicodes = hb_set_create();
  hb_face_collect_unicodes(face_, unicodes);
  bmp_.assign(0x10000, 0);
  // The invalid value makes hb_set_next start at the set's first member.
  hb_codepoint_t codePoint = HB_SET_VALUE_INVALID;
  while (hb_set_next(unicodes, &codePoint)) {
    hb_codepoint_t glyph = 0;
    // Glyph ids are stored in 16 bits; a code point left out here reads as glyph 0.
    if (!hb_font_get_nominal_glyph(font, codePoint, &glyph) || glyph > 0xFFFF) continue;
    if (codePoint < bmp_.size()) {
      bmp_[codePoint] = static_cast<uint16_t>(glyph);
    } else {
      astral_.emplace(codePoint, static_cast<uint16_t>(glyph));
    }
  }
  // A tab is a blank to the line breaker; fonts rarely map it, so it is
  // measured and drawn as a space rather than as the missing glyph.
  if (bmp_[U'\t'] == 0) bmp_[U'\t'] = bmp_[U' '];
  hb_set_destroy(unicodes);
  hb_font_destroy(font);
}

void Font::ReadAdvances() {
  hb_font_t* font = hb_font_create(face_);
  const unsigned unitsPerEm = hb_face_get_upem(face_);
  hb_font_set_scale(font, static_cast<int>(unitsPerEm), static_cast<int>(unitsPerEm));
  const unsigned count = std::min(hb_face_get_glyph_count(face_), 0x10000u);
  std::vector<hb_codepoint_t> glyphs(count);
  for (unsigned i = 0; i < count; ++i) glyphs[i] = i;
  std::vector<hb_position_t> advances(count);
  hb_font_get_glyph_h_advances(font, count, glyphs.data(), sizeof(hb_codepoint_t), advances.data(),
                               sizeof(hb_position_t));
  advances_.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    // Clamped before narrowing: a negative advance becomes 0 instead of wrapping to a huge width.
    advances_[i] =
        static_cast<uint16_t>(std::clamp(ToThousandths(advances[i], unitsPerEm), 0, 0xFFFF));
  }
  hb_font_destroy(font);
}

void Font::ReadMetrics() {
  hb_font_t* font = hb_font_create(face_);
  const unsigned unitsPerEm = hb_face_get_upem(face_);
  hb_font_set_scale(font, static_cast<int>(unitsPerEm), static_cast<int>(unitsPerEm));
  auto metric = [&](hb_ot_metrics_tag_t tag) {
    hb_position_t value = 0;
    hb_ot_metrics_get_position(font, tag, &value);
    return ToThousandths(value, unitsPerEm);
  };
  ascent_ = metric(HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER);
  descent_ = metric(HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER);
  // A negative gap counts as 0, so it cannot shrink the line height.
  lineGap_ = std::max(0, metric(HB_OT_METRICS_TAG_HORIZONTAL_LINE_GAP));
  capHeight_ = metric(HB_OT_METRICS_TAG_CAP_HEIGHT);
  // Without a usable cap height, the top of 'H' is taken, and failing that seven tenths of the
  // ascent, which must be set by now: 900 gives 630.
  if (capHeight_ <= 0) {
    hb_glyph_extents_t extents{};
    if (hb_font_get_glyph_extents(font, Glyph(U'H'), &extents)) {
      capHeight_ = ToThousandths(extents.y_bearing, unitsPerEm);
    }
    if (capHeight_ <= 0) capHeight_ = ascent_ * 7 / 10;
  }
  hb_font_destroy(font);

  TableReader head(face_, HB_TAG('h', 'e', 'a', 'd'));
  boundingBox_ = {ToThousandths(head.I16(36), unitsPerEm), ToThousandths(head.I16(38), unitsPerEm),
                  ToThousandths(head.I16(40), unitsPerEm), ToThousandths(head.I16(42), unitsPerEm)};
  TableReader post(face_, HB_TAG('p', 'o', 's', 't'));
  // The angle is a signed 16.16 fixed-point number: 0xFFF40000 is -12 degrees. Without the signed
  // cast it would come out as a large positive angle.
  italicAngle_ = static_cast<int>(std::lround(static_cast<int32_t>(post.U32(4)) / 65536.0));
  fixedPitch_ = post.U32(12) != 0;
  // Panose: Latin text (2) with a serif style below 11 (11 to 13 are sans).
  TableReader os2(face_, HB_TAG('O', 'S', '/', '2'));
  // Serif styles 0 and 1 mean "any" and "no fit", so they do not count as serif.
  serif_ = os2.U8(32) == 2 && os2.U8(33) >= 2 && os2.U8(33) <= 10;

  char name[128] = {};
  // Passed in as the buffer's size, so a name longer than 127 bytes is cut to leave room for the
  // terminator.
  unsigned length = sizeof name;
  hb_ot_name_get_utf8(face_, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, name);
  postScriptName_ = name;
  if (postScriptName_.empty()) postScriptName_ = "Font";
}

}  // namespace qm::reportengine
