#include "reportengine/text/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/error.h"
#include "doubles/temp_folder.h"

namespace qm::reportengine {
namespace {

std::string FileName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

TEST(FontFind, ChoosesTheFileOfFamilyWeightAndSlant) {
  struct Case {
    const char* family;
    bool bold;
    bool italic;
    const char* file;
  };
  const Case cases[] = {
      {"DejaVu Sans", false, false, "DejaVuSans.ttf"},
      {"DejaVu Sans", true, false, "DejaVuSans-Bold.ttf"},
      {"DejaVu Sans", false, true, "DejaVuSans-Oblique.ttf"},
      {"DejaVu Sans", true, true, "DejaVuSans-BoldOblique.ttf"},
      {"DejaVu Sans Mono", false, false, "DejaVuSansMono.ttf"},
      {"DejaVu Serif", true, false, "DejaVuSerif-Bold.ttf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.family) + (c.bold ? " bold" : "") + (c.italic ? " italic" : ""));
    auto font = Font::Find(c.family, c.bold, c.italic);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(FileName(font->FilePath()), c.file);
  }
}

TEST(FontFind, OneFaceForEveryRequestOfTheSameFile) {
  auto first = Font::Find("DejaVu Sans", true, false);
  EXPECT_EQ(first, Font::Find("DejaVu Sans", true, false));
  EXPECT_NE(first, Font::Find("DejaVu Sans", false, false));
  EXPECT_EQ(first->PostScriptName(), "DejaVuSans-Bold");
}

// A family whose best match is a Type 1 or CFF file still gives a TrueType
// face that can be embedded.
TEST(FontFind, FamilyOfOnlyType1AndCffFilesFallsBackToTrueType) {
  auto font = Font::Find("Nimbus Sans", false, false);
  const std::string extension = std::filesystem::path(font->FilePath()).extension().string();
  EXPECT_EQ(extension, ".ttf") << font->FilePath();
}

// Run in a fresh process whose fontconfig knows no font at all.
[[noreturn]] void FindWithoutAnyFont(const std::string& folder) {
  const std::string config = folder + "/fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << folder
                        << "</cachedir></fontconfig>\n";
  setenv("FONTCONFIG_FILE", config.c_str(), 1);
  try {
    Font::Find("Quux Grotesk", false, false);
  } catch (const RunTimeError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::exit(0);
  }
  std::exit(1);
}

TEST(FontFindDeathTest, FamilyMappedToNothingUsableNamesTheFamily) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A folder of its own: test programs run side by side.
  const test::TempFolder folder;
  EXPECT_EXIT(FindWithoutAnyFont(folder.Path()), testing::ExitedWithCode(0),
              "No usable font for the family \"Quux Grotesk\"");
}

class FreeTypeFace {
 public:
  explicit FreeTypeFace(const std::string& path) {
    EXPECT_EQ(FT_Init_FreeType(&library_), 0);
    EXPECT_EQ(FT_New_Face(library_, path.c_str(), 0, &face_), 0);
  }
  ~FreeTypeFace() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FT_Face operator->() const { return face_; }
  FT_Face get() const { return face_; }
  int Thousandths(long fontUnits) const {
    return static_cast<int>(std::lround(fontUnits * 1000.0 / face_->units_per_EM));
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TEST(FontMetrics, GlyphsAdvancesAndHeightsAgreeWithFreeType) {
  for (bool bold : {false, true}) {
    auto font = Font::Find("DejaVu Sans", bold, false);
    FreeTypeFace face(font->FilePath());
    for (char32_t c : {U'A', U'W', U'i', U' ', U'\u00FC', U'\u20AC', U'\u2013'}) {
      SCOPED_TRACE(static_cast<uint32_t>(c));
      const FT_UInt glyph = FT_Get_Char_Index(face.get(), c);
      ASSERT_NE(glyph, 0u);
      EXPECT_EQ(font->Glyph(c), glyph);
      FT_Fixed advance = 0;
      ASSERT_EQ(FT_Get_Advance(face.get(), glyph, FT_LOAD_NO_SCALE, &advance), 0);
      EXPECT_EQ(font->Advance(font->Glyph(c)), face.Thousandths(advance));
    }
    EXPECT_EQ(font->Ascent(), face.Thousandths(face->ascender));
    EXPECT_EQ(font->Descent(), face.Thousandths(face->descender));
    EXPECT_EQ(font->LineHeight(10), (font->Ascent() - font->Descent() + font->LineGap()) / 100.0);
    EXPECT_EQ(font->BoundingBox()[3], face.Thousandths(face->bbox.yMax));
  }
}

TEST(FontMetrics, MissingCharacterIsGlyphZero) {
  auto font = Font::Find("DejaVu Sans", false, false);
  EXPECT_EQ(font->Glyph(U'\U000F0000'), 0);  // private use, plane 15
  EXPECT_EQ(font->Glyph(0xD800), 0);         // a lone surrogate
}

TEST(FontWidth, IsTheSumOfTheAdvancesAtTheSize) {
  auto font = Font::Find("DejaVu Sans", false, false);
  const Text text = u"M\u00FCller & S\u00F6hne \u2013 12 \u20AC \U0001F600";
  long sum = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {  // the pair is one character
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    sum += font->Advance(font->Glyph(c));
  }
  EXPECT_DOUBLE_EQ(font->Width(text, 12), sum * 12 / 1000.0);
  EXPECT_DOUBLE_EQ(font->Width(u"", 12), 0);
  // Wider at a larger size, in proportion.
  EXPECT_DOUBLE_EQ(font->Width(text, 24), 2 * font->Width(text, 12));
  // A character the font lacks is measured in the font that draws it.
  ASSERT_EQ(font->Glyph(U'\U0001D400'), 0);
  auto fallback = FallbackFont(U'\U0001D400');
  ASSERT_TRUE(fallback);
  EXPECT_DOUBLE_EQ(font->Width(u"\U0001D400", 12),
                   fallback->Advance(fallback->Glyph(U'\U0001D400')) * 12 / 1000.0);
}

}  // namespace
}  // namespace qm::reportengine
