// A font face found through fontconfig: a TrueType face opened once with
// HarfBuzz, its character map and glyph advances read once into tables, so
// that measuring costs a lookup per character, and the face kept for
// shaping and for subsetting when a document embeds it.
#pragma once

#include <hb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/text.h"

namespace qm::reportengine {

class Font final {
 public:
  // The best match for the family and weight (cached per process); fails
  // with a RunTimeError naming the family when no font file is found.
  static std::shared_ptr<const Font> Find(const std::string& family, bool bold, bool italic);

  // Opens the face at `index` of the file; nullptr when the file is not a
  // TrueType face with a Unicode character map (nothing we can embed).
  static std::unique_ptr<Font> Open(const std::string& path, unsigned index);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const std::string& FilePath() const { return path_; }
  const std::string& PostScriptName() const { return postScriptName_; }
  // Glyph id for a code point (0 when the font lacks it).
  uint16_t Glyph(char32_t codePoint) const {
    if (codePoint < bmp_.size()) return bmp_[codePoint];
    auto found = astral_.find(codePoint);
    return found == astral_.end() ? 0 : found->second;
  }
  // Advance of a glyph in thousandths of the em (PDF glyph space units).
  uint16_t Advance(uint16_t glyph) const { return glyph < advances_.size() ? advances_[glyph] : 0; }
  // Vertical metrics in thousandths of the em.
  int Ascent() const { return ascent_; }
  int Descent() const { return descent_; }  // negative
  int LineGap() const { return lineGap_; }
  // Font bounding box and flags for the PDF font descriptor.
  std::array<int, 4> BoundingBox() const { return boundingBox_; }
  int CapHeight() const { return capHeight_; }
  int ItalicAngle() const { return italicAngle_; }
  bool FixedPitch() const { return fixedPitch_; }
  bool Serif() const { return serif_; }

  // Width of a text in points at a size, by the advance table.
  double Width(TextView text, double sizePoints) const;
  // The width of a plain text (IsPlainText) in thousandths of the em;
  // false, and nothing stored, for any other.
  bool PlainWidth(TextView text, uint64_t* thousandths) const {
    uint64_t total = 0;
    for (char16_t unit : text) {
      const uint16_t advance = plainAdvances_[unit];
      if (advance == kNotPlain) return false;
      total += advance;
    }
    *thousandths = total;
    return true;
  }
  // Points at a size of a width in thousandths of the em.
  static double Points(uint64_t thousandths, double sizePoints) {
    return static_cast<double>(thousandths) * sizePoints / 1000.0;
  }
  // Line height in points at a size (ascent - descent + gap).
  double LineHeight(double sizePoints) const;

  // By BMP unit, the advance of a plain unit (a character of a script
  // without joining, reordering or marks, that this face has), kNotPlain
  // for any other: the fast path of measuring and drawing, one lookup per
  // unit, taken for Latin, Greek and Cyrillic text.
  static constexpr uint16_t kNotPlain = 0xFFFF;
  const uint16_t* PlainAdvances() const { return plainAdvances_.data(); }
  bool IsPlainText(TextView text) const {
    for (char16_t unit : text) {
      if (plainAdvances_[unit] == kNotPlain) return false;
    }
    return true;
  }

  unsigned GlyphCount() const { return static_cast<unsigned>(advances_.size()); }
  // The HarfBuzz face, for subsetting.
  hb_face_t* Face() const { return face_; }
  // The face scaled to its own units per em, for shaping.
  hb_font_t* ShapingFont() const { return shapingFont_; }
  unsigned UnitsPerEm() const { return unitsPerEm_; }

 private:
  Font(std::string path, hb_face_t* face);
  void ReadCharacterMap();
  void ReadAdvances();
  void ReadMetrics();
  void MarkPlainUnits();

  std::string path_;
  hb_face_t* face_;
  hb_font_t* shapingFont_ = nullptr;
  unsigned unitsPerEm_ = 1000;
  std::string postScriptName_;
  std::vector<uint16_t> bmp_;  // one entry per BMP code point
  std::unordered_map<char32_t, uint16_t> astral_;
  std::vector<uint16_t> advances_;
  std::vector<uint16_t> plainAdvances_;  // by BMP unit: PlainAdvances
  int ascent_ = 0;
  int descent_ = 0;
  int lineGap_ = 0;
  std::array<int, 4> boundingBox_{};
  int capHeight_ = 0;
  int italicAngle_ = 0;
  bool fixedPitch_ = false;
  bool serif_ = false;
};

// The best installed font that has the character, for one the text's own
// font lacks: the first of fontconfig's ranking of sans-serif faces whose
// character set holds it and that we can embed; nullptr when no installed
// font has it. Cached per process.
std::shared_ptr<const Font> FallbackFont(char32_t codePoint);

// The family that prints in place of `family` when no installed font
// carries that name; empty when one does, and for fontconfig's generic
// names ("sans-serif", "serif", "monospace"...), which always stand for
// another family.
std::string FamilyStandingIn(const std::string& family);

}  // namespace qm::reportengine
