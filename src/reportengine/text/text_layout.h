// Laying out a line of text that advances by code point cannot: shaped by
// HarfBuzz (joining forms, conjuncts, marks on their base), drawn with the
// installed font that has each character the line's font lacks, and its
// runs put in display order by the Unicode bidirectional algorithm. Text
// whose every unit Font::IsPlainText calls plain never comes here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "reportengine/text/font.h"

namespace qm::reportengine {

// Glyphs of one font, one direction and one script, in display order.
// Where a cluster is not one glyph for one character, or is the missing
// glyph, GlyphRun's ClusterText gives what it stands for.
struct GlyphRun {
  std::shared_ptr<const Font> fallback;  // nullptr: the line's own font
  std::vector<uint16_t> glyphs;
  // Thousandths of the em, as HarfBuzz placed each glyph.
  std::vector<int32_t> advances;
  std::vector<int32_t> xOffsets;
  std::vector<int32_t> yOffsets;
  // Per glyph, where its cluster's characters start in `codes`; a cluster
  // is the glyphs drawn for a stretch of characters (a ligature, a letter
  // and its marks, a conjunct).
  std::vector<uint32_t> clusters;
  // The characters the run stands for, in logical order.
  std::u32string codes;
  bool rightToLeft = false;
};

// The characters of the cluster glyph `index` belongs to, in logical order,
// and whether that glyph alone stands for them (one glyph drawn for one
// character the font has): otherwise a reader needs to be told the text.
std::u32string ClusterText(const GlyphRun& run, size_t index, bool* plain);

struct LaidOutLine {
  std::vector<GlyphRun> runs;  // left to right
  int64_t width = 0;           // thousandths of the em
  bool rightToLeft = false;    // the paragraph direction
  // Characters no installed font has (drawn as the missing-glyph box), and
  // whether control characters were dropped.
  std::vector<char32_t> missing;
  bool droppedControls = false;
};

// One line as stored: a soft hyphen at its very end is drawn as a hyphen
// (the line was broken there), any other soft hyphen is not drawn; a tab
// is drawn as a space; other control characters are dropped.
LaidOutLine LayOutLine(const Font& font, TextView line);

// The advance of each UTF-16 unit of a text as shaping places it (a
// cluster's advance on its first unit), in thousandths of the em, for
// breaking lines: soft hyphens and control characters take no room.
std::vector<uint32_t> ShapedAdvances(const Font& font, TextView text);

}  // namespace qm::reportengine
