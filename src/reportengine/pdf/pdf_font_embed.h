// One font of a document: the glyphs its pages used, and at the end the
// font written once as a subset keeping the glyph ids, so that the page
// contents' glyph codes stay valid: a Type0 font, Identity-H, over a
// CIDFontType2 with its widths, descriptor, font file and ToUnicode map.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reportengine/pdf/pdf_file.h"
#include "reportengine/text/font.h"

namespace qm::reportengine::pdf {

class FontEmbedding {
 public:
  // `fontId` is the object the pages' resources refer to.
  FontEmbedding(std::shared_ptr<const Font> font, int fontId);

  const Font& GetFont() const { return *font_; }
  int FontId() const { return fontId_; }

  // A glyph drawn for a character. Text extraction reads a glyph as one
  // character: when several share it (a space, a no-break space, a tab
  // drawn as a space), the lowest one, so that a space reads as a space.
  void Use(uint16_t glyph, char32_t codePoint) {
    if (glyph >= shows_.size()) shows_.resize(size_t{glyph} + 1, kUnused);
    if (codePoint == U'\t') codePoint = U' ';
    char32_t& shown = shows_[glyph];
    if (codePoint < shown) shown = codePoint;
  }

  // Whether every glyph drawn reads back as a character an archival file
  // may map it to: none is the missing glyph, none stands for U+0000,
  // U+FEFF or U+FFFE.
  bool MapsEveryGlyph() const;

  // Writes the font's objects (fails with a RunTimeError when the font
  // file cannot be subset).
  void Write(PdfFile& file) const;

 private:
  static constexpr char32_t kUnused = 0xFFFFFFFF;

  std::string SubsetFontFile() const;
  std::string SubsetName() const;
  std::string WidthArray() const;
  std::string ToUnicodeMap() const;
  std::string DescriptorFlags() const;

  std::shared_ptr<const Font> font_;
  int fontId_;
  std::vector<char32_t> shows_;  // by glyph id: the character, or kUnused
};

}  // namespace qm::reportengine::pdf
