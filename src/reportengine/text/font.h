// A font face found through fontconfig, with its character map and glyph
// advances read once into tables, so that measuring costs a lookup per
// character.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/text.h"

namespace qm::reportengine {

class Font {
 public:
  // The best match for the family and weight (cached per process); fails
  // with a RunTimeError naming the family when no font file is found.
  static std::shared_ptr<const Font> Find(const std::string& family, bool bold, bool italic);

  virtual ~Font() = default;
  virtual const std::string& FilePath() const = 0;
  virtual const std::string& PostScriptName() const = 0;
  // Glyph id for a code point (0 when the font lacks it).
  virtual uint16_t Glyph(char32_t codePoint) const = 0;
  // Advance of a glyph in thousandths of the em (PDF glyph space units).
  virtual uint16_t Advance(uint16_t glyph) const = 0;
  // Vertical metrics in thousandths of the em.
  virtual int Ascent() const = 0;
  virtual int Descent() const = 0;  // negative
  virtual int LineGap() const = 0;
  // Font bounding box and flags for the PDF font descriptor.
  virtual std::array<int, 4> BoundingBox() const = 0;
  virtual int CapHeight() const = 0;
  virtual int ItalicAngle() const = 0;

  // Width of a text in points at a size, by the advance table.
  double Width(TextView text, double sizePoints) const;
  // Line height in points at a size (ascent - descent + gap).
  double LineHeight(double sizePoints) const;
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
