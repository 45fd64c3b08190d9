#include "reportengine/text/text_layout.h"

#include <fribidi.h>

#include <algorithm>
#include <cmath>

#include "reportengine/text/code_points.h"

namespace qm::reportengine {
namespace {

constexpr char32_t kSoftHyphen = 0x00AD;
constexpr char32_t kReplacement = 0xFFFD;

bool IsLineEnd(char32_t c) { return c == U'\n' || c == U'\r'; }
bool IsControl(char32_t c) { return (c < 0x20 && c != U'\t') || (c >= 0x7F && c < 0xA0); }

// Marks and invisible format characters belong with the character before
// them: they are drawn with its font, and never sent looking for another.
bool FollowsItsBase(char32_t c) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
      return true;
    default:
      return false;
  }
}

// The characters to draw, each with the unit it starts at and its font.
struct Characters {
  std::vector<char32_t> codes;
  std::vector<size_t> units;
  std::vector<size_t> fontOf;                      // into fonts and faces
  std::vector<std::shared_ptr<const Font>> fonts;  // [0]: the line's own (nullptr)
  std::vector<const Font*> faces;
  std::vector<char32_t> missing;
  bool droppedControls = false;
};

size_t FontFor(Characters& chars, char32_t c) {
  const size_t previous = chars.fontOf.empty() ? 0 : chars.fontOf.back();
  if (FollowsItsBase(c)) return previous;
  if (chars.faces[0]->Glyph(c) != 0) return 0;
  // A run of characters the line's font lacks stays in one fallback.
  if (chars.faces[previous]->Glyph(c) != 0) return previous;
  std::shared_ptr<const Font> fallback = FallbackFont(c);
  const Font* face = fallback.get();
  if (!face) {
    if (std::find(chars.missing.begin(), chars.missing.end(), c) == chars.missing.end()) {
      chars.missing.push_back(c);
    }
    return 0;
  }
  for (size_t i = 1; i < chars.faces.size(); ++i) {
    if (chars.faces[i] == face) return i;
  }
  chars.fonts.push_back(std::move(fallback));
  chars.faces.push_back(face);
  return chars.faces.size() - 1;
}

// `hyphenAtEnd`: a soft hyphen ending the text is drawn as a hyphen.
Characters ReadCharacters(const Font& font, TextView text, bool hyphenAtEnd) {
  Characters chars;
  chars.fonts.push_back(nullptr);
  chars.faces.push_back(&font);
  chars.codes.reserve(text.size());
  size_t units = 1;
  for (size_t i = 0; i < text.size(); i += units) {
    char32_t c = CodePointAt(text, i, &units);
    if (IsLineEnd(c)) continue;
    if (IsControl(c)) {
      chars.droppedControls = true;
      continue;
    }
    if (c == kSoftHyphen) {
      if (!hyphenAtEnd || i + units != text.size()) continue;
      c = U'-';
    }
    if (c == U'\t') c = U' ';
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;  // a lone surrogate
    chars.fontOf.push_back(FontFor(chars, c));
    chars.codes.push_back(c);
    chars.units.push_back(i);
  }
  return chars;
}

// Embedding levels by the bidirectional algorithm, the paragraph direction
// from the first strong character (left to right when there is none).
std::vector<FriBidiLevel> BidiLevels(const std::vector<char32_t>& codes, bool* rightToLeft) {
  const auto count = static_cast<FriBidiStrIndex>(codes.size());
  const auto* chars = reinterpret_cast<const FriBidiChar*>(codes.data());
  std::vector<FriBidiCharType> types(codes.size());
  std::vector<FriBidiBracketType> brackets(codes.size());
  std::vector<FriBidiLevel> levels(codes.size(), 0);
  fribidi_get_bidi_types(chars, count, types.data());
  fribidi_get_bracket_types(chars, count, types.data(), brackets.data());
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &direction,
                                          levels.data()) == 0) {
    std::fill(levels.begin(), levels.end(), 0);
    direction = FRIBIDI_PAR_LTR;
  }
  *rightToLeft = FRIBIDI_IS_RTL(direction);
  // Blanks that end the line take the paragraph's level.
  const FriBidiLevel base = *rightToLeft ? 1 : 0;
  for (size_t i = codes.size(); i > 0 && FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(types[i - 1]); --i) {
    levels[i - 1] = base;
  }
  return levels;
}

// Scripts by character, a common character (blank, digit, punctuation)
// taking the script of the one before it, or of the first that has one.
std::vector<hb_script_t> Scripts(const std::vector<char32_t>& codes) {
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  std::vector<hb_script_t> scripts(codes.size(), HB_SCRIPT_COMMON);
  hb_script_t current = HB_SCRIPT_INVALID;
  for (size_t i = 0; i < codes.size(); ++i) {
    const hb_script_t script = hb_unicode_script(funcs, codes[i]);
    const bool common =
        script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
    if (!common) {
      if (current == HB_SCRIPT_INVALID) std::fill(scripts.begin(), scripts.begin() + i, script);
      current = script;
    }
    scripts[i] = current == HB_SCRIPT_INVALID ? HB_SCRIPT_COMMON : current;
  }
  return scripts;
}

struct Item {
  size_t start;
  size_t length;
  FriBidiLevel level;
};

// Stretches of one level, one font and one script, in logical order.
std::vector<Item> Itemize(const Characters& chars, const std::vector<FriBidiLevel>& levels,
                          const std::vector<hb_script_t>& scripts) {
  std::vector<Item> items;
  for (size_t i = 0; i < chars.codes.size(); ++i) {
    if (!items.empty() && levels[i] == items.back().level &&
        chars.fontOf[i] == chars.fontOf[items.back().start] &&
        scripts[i] == scripts[items.back().start]) {
      ++items.back().length;
    } else {
      items.push_back({i, 1, levels[i]});
    }
  }
  return items;
}

int32_t Thousandths(hb_position_t value, unsigned unitsPerEm) {
  return static_cast<int32_t>(std::lround(value * 1000.0 / unitsPerEm));
}

// The item shaped with the text around it as context (for joining); the
// glyphs' clusters are indexes into chars.codes. The caller destroys it.
hb_buffer_t* ShapeItem(const Characters& chars, const Item& item, hb_script_t script) {
  const Font& face = *chars.faces[chars.fontOf[item.start]];
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(chars.codes.data()),
                      static_cast<int>(chars.codes.size()), static_cast<unsigned>(item.start),
                      static_cast<int>(item.length));
  hb_buffer_set_direction(buffer, (item.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, script);
  hb_buffer_set_language(buffer, hb_language_get_default());
  hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
  // No kerning: a word measures the same whether or not it shares its
  // line with text that needs shaping (plain text advances by code point).
  static const hb_feature_t kNoKerning = {HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START,
                                          HB_FEATURE_GLOBAL_END};
  hb_shape(face.ShapingFont(), buffer, &kNoKerning, 1);
  return buffer;
}

GlyphRun Shape(const Characters& chars, const Item& item, hb_script_t script) {
  const Font& face = *chars.faces[chars.fontOf[item.start]];
  hb_buffer_t* buffer = ShapeItem(chars, item, script);

  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
  GlyphRun run;
  run.fallback = chars.fonts[chars.fontOf[item.start]];
  run.rightToLeft = (item.level & 1) != 0;
  run.codes.assign(chars.codes.begin() + static_cast<std::ptrdiff_t>(item.start),
                   chars.codes.begin() + static_cast<std::ptrdiff_t>(item.start + item.length));
  const unsigned unitsPerEm = face.UnitsPerEm();
  for (unsigned i = 0; i < count; ++i) {
    run.glyphs.push_back(
        static_cast<uint16_t>(std::min<hb_codepoint_t>(info[i].codepoint, 0xFFFF)));
    run.advances.push_back(Thousandths(position[i].x_advance, unitsPerEm));
    run.xOffsets.push_back(Thousandths(position[i].x_offset, unitsPerEm));
    run.yOffsets.push_back(Thousandths(position[i].y_offset, unitsPerEm));
    run.clusters.push_back(static_cast<uint32_t>(info[i].cluster - item.start));
  }
  hb_buffer_destroy(buffer);
  return run;
}

// Runs from logical to display order: from the highest level down to the
// lowest odd one, every stretch of runs at that level or above reversed.
void ReorderRuns(std::vector<GlyphRun>* runs, std::vector<FriBidiLevel> levels) {
  if (levels.empty()) return;
  const FriBidiLevel highest = *std::max_element(levels.begin(), levels.end());
  FriBidiLevel lowestOdd = highest + 1;
  for (FriBidiLevel level : levels) {
    if ((level & 1) && level < lowestOdd) lowestOdd = level;
  }
  for (int level = highest; level >= lowestOdd; --level) {
    size_t i = 0;
    while (i < levels.size()) {
      if (levels[i] < level) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < levels.size() && levels[end] >= level) ++end;
      std::reverse(runs->begin() + static_cast<std::ptrdiff_t>(i),
                   runs->begin() + static_cast<std::ptrdiff_t>(end));
      std::reverse(levels.begin() + static_cast<std::ptrdiff_t>(i),
                   levels.begin() + static_cast<std::ptrdiff_t>(end));
      i = end;
    }
  }
}

}  // namespace

std::u32string ClusterText(const GlyphRun& run, size_t index, bool* plain) {
  const uint32_t start = run.clusters[index];
  uint32_t end = static_cast<uint32_t>(run.codes.size());
  size_t glyphs = 0;
  for (size_t i = 0; i < run.clusters.size(); ++i) {
    const uint32_t cluster = run.clusters[i];
    if (cluster == start) ++glyphs;
    if (cluster > start && cluster < end) end = cluster;
  }
  *plain = glyphs == 1 && end - start == 1 && run.glyphs[index] != 0;
  return run.codes.substr(start, end - start);
}

LaidOutLine LayOutLine(const Font& font, TextView line) {
  Characters chars = ReadCharacters(font, line, true);
  LaidOutLine laid;
  laid.missing = std::move(chars.missing);
  laid.droppedControls = chars.droppedControls;
  const std::vector<FriBidiLevel> levels = BidiLevels(chars.codes, &laid.rightToLeft);
  const std::vector<hb_script_t> scripts = Scripts(chars.codes);
  std::vector<FriBidiLevel> runLevels;
  for (const Item& item : Itemize(chars, levels, scripts)) {
    laid.runs.push_back(Shape(chars, item, scripts[item.start]));
    runLevels.push_back(item.level);
  }
  ReorderRuns(&laid.runs, runLevels);
  for (const GlyphRun& run : laid.runs) {
    for (int32_t advance : run.advances) laid.width += advance;
  }
  return laid;
}

std::vector<uint32_t> ShapedAdvances(const Font& font, TextView text) {
  const Characters chars = ReadCharacters(font, text, false);
  bool rightToLeft = false;
  const std::vector<FriBidiLevel> levels = BidiLevels(chars.codes, &rightToLeft);
  const std::vector<hb_script_t> scripts = Scripts(chars.codes);
  std::vector<uint32_t> advances(text.size(), 0);
  for (const Item& item : Itemize(chars, levels, scripts)) {
    const Font& face = *chars.faces[chars.fontOf[item.start]];
    hb_buffer_t* buffer = ShapeItem(chars, item, scripts[item.start]);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
      const int32_t advance = Thousandths(position[i].x_advance, face.UnitsPerEm());
      advances[chars.units[info[i].cluster]] += static_cast<uint32_t>(std::max(0, advance));
    }
    hb_buffer_destroy(buffer);
  }
  return advances;
}

}  // namespace qm::reportengine
