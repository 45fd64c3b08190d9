// The font behind Font::Find: a TrueType face opened once with HarfBuzz,
// its character map and advances copied into tables, and the face kept for
// subsetting when a document embeds it.
#pragma once

#include <hb.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "reportengine/text/font.h"

namespace qm::reportengine {

class FontFace final : public Font {
 public:
  // Opens the face at `index` of the file; nullptr when the file is not a
  // TrueType face with a Unicode character map (nothing we can embed).
  static std::unique_ptr<FontFace> Open(const std::string& path, unsigned index);
  ~FontFace() override;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::string& FilePath() const override { return path_; }
  const std::string& PostScriptName() const override { return postScriptName_; }
  uint16_t Glyph(char32_t codePoint) const override { return GlyphOf(codePoint); }
  uint16_t Advance(uint16_t glyph) const override { return AdvanceOf(glyph); }
  int Ascent() const override { return ascent_; }
  int Descent() const override { return descent_; }
  int LineGap() const override { return lineGap_; }
  std::array<int, 4> BoundingBox() const override { return boundingBox_; }
  int CapHeight() const override { return capHeight_; }
  int ItalicAngle() const override { return italicAngle_; }

  // The lookups without a virtual call, for the measuring loops.
  uint16_t GlyphOf(char32_t codePoint) const {
    if (codePoint < bmp_.size()) return bmp_[codePoint];
    auto found = astral_.find(codePoint);
    return found == astral_.end() ? 0 : found->second;
  }
  uint16_t AdvanceOf(uint16_t glyph) const {
    return glyph < advances_.size() ? advances_[glyph] : 0;
  }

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
  bool FixedPitch() const { return fixedPitch_; }
  bool Serif() const { return serif_; }
  // The HarfBuzz face, for subsetting.
  hb_face_t* Face() const { return face_; }
  // The face scaled to its own units per em, for shaping.
  hb_font_t* ShapingFont() const { return shapingFont_; }
  unsigned UnitsPerEm() const { return unitsPerEm_; }

 private:
  FontFace(std::string path, hb_face_t* face);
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

}  // namespace qm::reportengine
