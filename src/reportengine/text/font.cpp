#include "reportengine/text/font.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <unordered_map>

#include "core/error.h"
#include "core/sanitizer.h"
#include "reportengine/text/text_layout.h"

namespace qm::reportengine {
namespace {

struct FontCache {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const Font>> byRequest;
  // Two families that fontconfig maps to the same file share one face, so
  // that a document embeds that file once.
  std::map<std::pair<std::string, unsigned>, std::shared_ptr<const Font>> byFile;
  // Fontconfig's ranking of all faces, read on the first fallback, and the
  // font found for each character looked up (nullptr: none has it).
  FcFontSet* ranked = nullptr;
  std::unordered_map<char32_t, std::shared_ptr<const Font>> byCharacter;
};

FontCache& Cache() {
  static FontCache cache;
  return cache;
}

// The face of one fontconfig candidate, opened once per process.
std::shared_ptr<const Font> OpenCandidate(FontCache& cache, FcPattern* candidate) {
  FcChar8* file = nullptr;
  if (FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch || !file) return nullptr;
  int index = 0;
  FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
  // The upper half of the index names a named instance of a variable font;
  // the face is the lower half.
  auto key = std::make_pair(std::string(reinterpret_cast<const char*>(file)),
                            static_cast<unsigned>(index) & 0xFFFFu);
  auto found = cache.byFile.find(key);
  if (found != cache.byFile.end()) return found->second;
  std::shared_ptr<const Font> font = Font::Open(key.first, key.second);
  if (font) cache.byFile.emplace(key, font);
  return font;
}

FcPattern* RequestPattern(const std::string& family, bool bold, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

// The best match when it is a TrueType face we can embed; otherwise the
// best of fontconfig's ranked candidates that is (a family may match a
// Type 1 or CFF file first).
std::shared_ptr<const Font> Match(FontCache& cache, const std::string& family, bool bold,
                                  bool italic) {
  FcPattern* pattern = RequestPattern(family, bold, italic);
  std::shared_ptr<const Font> font;
  FcResult result = FcResultNoMatch;
  if (FcPattern* best = FcFontMatch(nullptr, pattern, &result)) {
    font = OpenCandidate(cache, best);
    FcPatternDestroy(best);
  }
  if (!font) {
    if (FcFontSet* ranked = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
      for (int i = 0; i < ranked->nfont && !font; ++i)
        font = OpenCandidate(cache, ranked->fonts[i]);
      FcFontSetDestroy(ranked);
    }
  }
  FcPatternDestroy(pattern);
  return font;
}

FcFontSet* RankedFaces() {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* ranked = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  return ranked;
}

std::shared_ptr<const Font> FirstHaving(FontCache& cache, char32_t codePoint) {
  if (!cache.ranked) cache.ranked = RankedFaces();
  if (!cache.ranked) return nullptr;
  for (int i = 0; i < cache.ranked->nfont; ++i) {
    FcPattern* candidate = cache.ranked->fonts[i];
    FcCharSet* characters = nullptr;
    if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &characters) != FcResultMatch ||
        !FcCharSetHasChar(characters, codePoint))
      continue;
    std::shared_ptr<const Font> font = OpenCandidate(cache, candidate);
    if (font && font->Glyph(codePoint) != 0) return font;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<const Font> FallbackFont(char32_t codePoint) {
  FontCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  auto found = cache.byCharacter.find(codePoint);
  if (found != cache.byCharacter.end()) return found->second;
  std::shared_ptr<const Font> font = FirstHaving(cache, codePoint);
  cache.byCharacter.emplace(codePoint, font);
  return font;
}

std::shared_ptr<const Font> Font::Find(const std::string& family, bool bold, bool italic) {
  FontCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  std::string key = family + (bold ? "|b" : "|") + (italic ? "i" : "");
  auto found = cache.byRequest.find(key);
  if (found != cache.byRequest.end()) return found->second;
  std::shared_ptr<const Font> font = Match(cache, family, bold, italic);
  if (!font) {
    throw RunTimeError(err::kInvalidCall,
                       u"No usable font for the family \"" + FromUtf8(family) + u"\"");
  }
  cache.byRequest.emplace(std::move(key), font);
  return font;
}

std::string FamilyStandingIn(const std::string& family) {
  static const char* const kGeneric[] = {"sans-serif", "sans",    "serif",     "monospace", "mono",
                                         "cursive",    "fantasy", "system-ui", "emoji",     "math"};
  for (const char* generic : kGeneric) {
    if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(generic),
                           reinterpret_cast<const FcChar8*>(family.c_str())) == 0)
      return {};
  }
  FcPattern* pattern = RequestPattern(family, false, false);
  FcResult result = FcResultNoMatch;
  FcPattern* best = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (best == nullptr) return {};
  // A face may carry its family under several names (one per language).
  std::string first;
  bool carried = false;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(best, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (i == 0) first = reinterpret_cast<const char*>(name);
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0)
      carried = true;
  }
  FcPatternDestroy(best);
  return carried ? std::string() : first;
}

double Font::Width(TextView text, double sizePoints) const {
  uint64_t total = 0;
  if (PlainWidth(text, &total)) return Points(total, sizePoints);
  return static_cast<double>(LayOutLine(*this, text).width) * sizePoints / 1000.0;
}

double Font::LineHeight(double sizePoints) const {
  return (Ascent() - Descent() + LineGap()) * sizePoints / 1000.0;
}

}  // namespace qm::reportengine

#if QM_ADDRESS_SANITIZER
// fontconfig loses a block while it parses the system's configuration
// files, once per process; that is not ours to report in every program
// that measures text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
