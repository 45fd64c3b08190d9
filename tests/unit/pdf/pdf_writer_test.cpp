#include "reportengine/pdf/pdf_writer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "core/error.h"
#include "pdf_test_files.h"
#include "reportengine/pdf/pdf_syntax.h"

namespace qm::reportengine {
namespace {

using test::CountOf;
using test::FolderEntries;
using test::PdfText;
using test::ReadFile;
using test::RunTool;
using test::Sans;
using test::ShellQuote;
using test::TempFolder;
using test::UnpackedBytes;

constexpr double kA4Width = 595.28;
constexpr double kA4Height = 841.89;

void ExpectValid(const std::string& pdf) {
  const auto check = RunTool("qpdf --check " + ShellQuote(pdf));
  EXPECT_EQ(check.exitCode, 0) << check.output;
  EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos)
      << check.output;
}

// pdfinfo's "Key: value" lines.
std::map<std::string, std::string> Info(const std::string& pdf) {
  std::map<std::string, std::string> info;
  std::istringstream lines(RunTool("pdfinfo " + ShellQuote(pdf)).output);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t value = line.find_first_not_of(' ', colon + 1);
    info[line.substr(0, colon)] = value == std::string::npos ? "" : line.substr(value);
  }
  return info;
}

// Object numbers of the image rows of `pdfimages -list`, by kind (image,
// smask), one entry per page that draws one.
struct ImageRow {
  int page;
  std::string kind;
  int width;
  int height;
  std::string colour;
  int object;
};

std::vector<ImageRow> Images(const std::string& pdf) {
  std::vector<ImageRow> rows;
  std::istringstream lines(RunTool("pdfimages -list " + ShellQuote(pdf)).output);
  std::string line;
  std::getline(lines, line);  // heading
  std::getline(lines, line);  // rule
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    ImageRow row{};
    int number = 0;
    fields >> row.page >> number >> row.kind >> row.width >> row.height >> row.colour;
    std::string skip;
    for (int i = 0; i < 4; ++i) fields >> skip;  // comp bpc enc interp
    fields >> row.object;
    if (fields) rows.push_back(row);
  }
  return rows;
}

// The page contents as qpdf shows them uncompressed.
std::string Uncompressed(const std::string& pdf) {
  const std::string plain = pdf + ".qdf";
  const auto result =
      RunTool("qpdf --qdf --object-streams=disable " + ShellQuote(pdf) + " " + ShellQuote(plain));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return ReadFile(plain);
}

TEST(PdfWriter, TwoPagesOfTextLinesRectanglesAndAnImage) {
  TempFolder folder;
  const std::string pdf = folder.Path("report.pdf");
  const std::string logo = folder.Path("logo.bmp");
  test::WriteBmp(logo, 31, 17);  // odd width: padded rows
  auto bold = Font::Find("DejaVu Sans", true, false);
  auto serif = Font::Find("DejaVu Serif", false, false);
  {
    test::PdfAt writer(pdf, DocumentInfo{"Expense report \xE2\x80\x93 M\xC3\xA4rz"});
    writer.BeginPage(kA4Width, kA4Height);
    writer.DrawText(bold, 14, 72, 72, u"Property Expense Details");
    writer.DrawText(Sans(), 10, 72, 100, u"M\u00FCller & S\u00F6hne \u2013 12 \u20AC");
    writer.DrawLine(72, 110, 523, 110, 0.5);
    writer.DrawRect(72, 120, 451, 40, 1, true);
    writer.DrawRect(72, 170, 451, 40, 0.5, false);
    EXPECT_TRUE(writer.DrawImage(logo, 400, 20, 120, 60));
    writer.EndPage();
    writer.BeginPage(kA4Width, kA4Height);
    writer.DrawText(serif, 10, 72, 72, u"Second page, Stra\u00DFe");
    writer.DrawText(Sans(), 10, 72, 90, u"Total \u20AC 1.234,50");
    EXPECT_TRUE(writer.DrawImage(logo, 400, 20, 120, 60));
    writer.EndPage();
    writer.Finish();
  }
  ExpectValid(pdf);

  auto info = Info(pdf);
  EXPECT_EQ(info["Pages"], "2");
  EXPECT_EQ(info["Title"], "Expense report \xE2\x80\x93 M\xC3\xA4rz");
  EXPECT_EQ(info["Producer"], "Quillmoor");
  EXPECT_FALSE(info["CreationDate"].empty());
  EXPECT_EQ(info["Page size"].substr(0, 19), "595.28 x 841.89 pts");

  // Every font once, embedded as a subset, Identity-H, with a ToUnicode map.
  const std::string fonts = RunTool("pdffonts " + ShellQuote(pdf)).output;
  for (const char* name : {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSerif"}) {
    SCOPED_TRACE(name);
    const std::regex row(std::string("\n[A-Z]{6}\\+") + name +
                         " +CID TrueType +Identity-H +yes +yes +yes +[0-9]+ +0");
    EXPECT_TRUE(std::regex_search(fonts, row)) << fonts;
  }
  EXPECT_EQ(CountOf(fonts, "CID TrueType"), 3u) << fonts;

  const std::string text = PdfText(pdf, false);
  for (const char* expected :
       {"Property Expense Details", "M\xC3\xBCller & S\xC3\xB6hne \xE2\x80\x93 12 \xE2\x82\xAC",
        "Second page, Stra\xC3\x9F"
        "e",
        "Total \xE2\x82\xAC 1.234,50"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  }

  // The subset fonts draw: rendered at 72 dpi (a pixel to the point), the
  // heading's box has ink, the space below the rectangles none.
  const auto render = RunTool("pdftoppm -r 72 -f 1 -l 1 -singlefile -png " + ShellQuote(pdf) + " " +
                              ShellQuote(folder.Path("page")));
  EXPECT_EQ(render.exitCode, 0);
  EXPECT_EQ(render.output, "");
  EXPECT_GT(test::DarkPixels(folder.Path("page.png"), 72, 58, 180, 16), 200);
  EXPECT_EQ(test::DarkPixels(folder.Path("page.png"), 72, 230, 450, 200), 0);

  const auto images = Images(pdf);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].page, 1);
  EXPECT_EQ(images[1].page, 2);
  EXPECT_EQ(images[0].object, images[1].object);
  EXPECT_EQ(images[0].width, 31);
  EXPECT_EQ(images[0].height, 17);
  EXPECT_EQ(images[0].colour, "rgb");
}

// Glyphs are placed by the widths the font table gave, so a word ends in
// the PDF where the fitting measured it to end.
TEST(PdfWriter, TextIsPlacedWithTheFittingWidths) {
  TempFolder folder;
  const std::string pdf = folder.Path("widths.pdf");
  auto font = Sans();
  const Text words[] = {u"M\u00FCller", u"Wolkenkratzer", u"illiterate"};
  {
    test::PdfAt writer(pdf, DocumentInfo{"Widths"});
    writer.BeginPage(kA4Width, kA4Height);
    double y = 100;
    for (const Text& word : words) {
      writer.DrawText(font, 20, 100, y, word);
      y += 40;
    }
    writer.Finish();
  }
  const std::string boxes = RunTool("pdftotext -bbox " + ShellQuote(pdf) + " -").output;
  const std::regex wordBox("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\"");
  auto found = std::sregex_iterator(boxes.begin(), boxes.end(), wordBox);
  double baseline = 100;
  for (const Text& word : words) {
    ASSERT_NE(found, std::sregex_iterator()) << boxes;
    EXPECT_NEAR(std::stod((*found)[1]), 100, 0.02);
    EXPECT_NEAR(std::stod((*found)[3]), 100 + font->Width(word, 20), 0.02);
    EXPECT_LT(std::stod((*found)[2]), baseline);
    ++found;
    baseline += 40;
  }
}

// A line's operators are written into room made for them: coordinates and
// sizes far beyond any page, or not numbers at all, are still written
// whole, and a line drawn again at a place met before reads the same.
TEST(PdfWriter, TextOperatorsHoldAnyNumber) {
  TempFolder folder;
  const std::string pdf = folder.Path("numbers.pdf");
  struct Line {
    double size, x, baseline;
  };
  const Line lines[] = {{12, 36.5, 100},       {12, 36.5, 100},
                        {1e15, 1e300, -1e200}, {8.5, -DBL_MAX, DBL_MAX},
                        {8.5, NAN, INFINITY},  {8.5, 9999999999999.99, 1e13},
                        {7.25, 36.5, 100}};
  {
    test::PdfAt writer(pdf, DocumentInfo{"Numbers"});
    writer.BeginPage(kA4Width, kA4Height);
    for (const Line& line : lines) writer.DrawText(Sans(), line.size, line.x, line.baseline, u"()");
    writer.Finish();
  }
  const auto unpacked = RunTool("qpdf --qdf --normalize-content=n --object-streams=disable " +
                                ShellQuote(pdf) + " -");
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
  const std::string& content = unpacked.output;
  size_t from = 0;
  double size = 0;
  for (const Line& line : lines) {
    std::string operators = "BT ";
    if (line.size != size) {
      operators += "/F1 ";
      pdf::AppendNumber(&operators, line.size);
      operators += " Tf ";
      size = line.size;
    }
    pdf::AppendNumber(&operators, line.x);
    operators += ' ';
    pdf::AppendNumber(&operators, kA4Height - line.baseline);
    operators += " Td (";
    // Each line follows the one before, its two glyphs' codes (nothing to
    // escape in them) between its operators.
    const size_t at = from == 0 ? content.find(operators) : from;
    ASSERT_NE(at, std::string::npos) << operators;
    ASSERT_EQ(content.compare(at, operators.size(), operators), 0) << operators;
    from = at + operators.size() + 4;
    ASSERT_EQ(content.compare(from, 8, ") Tj ET\n"), 0) << operators;
    from += 8;
  }
}

// A tab is drawn with the space's glyph; extraction reads that glyph as a
// space even when a tab was the first to use it.
TEST(PdfWriter, TabReadsBackAsASpace) {
  TempFolder folder;
  const std::string pdf = folder.Path("tab.pdf");
  {
    test::PdfAt writer(pdf, DocumentInfo{"Tab"});
    writer.BeginPage(kA4Width, kA4Height);
    writer.DrawText(Sans(), 10, 72, 72, u"Tab\tstop");
    writer.DrawText(Sans(), 10, 72, 90, u"then a space");
    writer.Finish();
  }
  const std::string text = PdfText(pdf, false);
  EXPECT_NE(text.find("Tab stop\nthen a space"), std::string::npos) << text;
  char entry[32];
  std::snprintf(entry, sizeof entry, "<%04X> <0020>", Sans()->Glyph(U' '));
  EXPECT_NE(Uncompressed(pdf).find(entry), std::string::npos) << entry;
}

// Glyph codes go into literal strings, where some bytes must be escaped
// (DejaVu Sans gives '*', 'E', 'F' and 'y' the glyph ids 0x0D, 0x28, 0x29
// and 0x5C); the font is named again only when font or size change, and
// each line still shows in its own.
TEST(PdfWriter, EveryCharacterAndSizeReadsBack) {
  TempFolder folder;
  const std::string pdf = folder.Path("ascii.pdf");
  Text ascii;
  for (char16_t c = u'!'; c < 0x7F; ++c) ascii.push_back(c);
  auto bold = Font::Find("DejaVu Sans", true, false);
  struct Line {
    std::shared_ptr<const Font> font;
    double size;
  };
  const Line lines[] = {{Sans(), 5}, {Sans(), 5}, {bold, 5}, {Sans(), 8}, {Sans(), 5}};
  {
    test::PdfAt writer(pdf, DocumentInfo{"Characters"});
    for (int page = 0; page < 2; ++page) {
      writer.BeginPage(kA4Width, kA4Height);
      double y = 72;
      for (const Line& line : lines) {
        writer.DrawText(line.font, line.size, 36, y, u"(*EFy\\) " + ascii);
        y += 30;
      }
    }
    writer.Finish();
  }
  ExpectValid(pdf);
  const std::string text = PdfText(pdf, false);
  const std::string expected = "(*EFy\\) " + ToUtf8(ascii) + "\n";
  EXPECT_EQ(CountOf(text, expected), 2 * std::size(lines)) << text;

  // Each line's first word is as tall as its size makes it.
  const std::string boxes = RunTool("pdftotext -f 2 -bbox " + ShellQuote(pdf) + " -").output;
  const std::regex firstWord(
      "<word xMin=\"36\\.[0-9]+\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" "
      "yMax=\"([0-9.]+)\"");
  std::vector<double> heights;
  for (auto word = std::sregex_iterator(boxes.begin(), boxes.end(), firstWord);
       word != std::sregex_iterator(); ++word) {
    heights.push_back(std::stod((*word)[2]) - std::stod((*word)[1]));
  }
  ASSERT_EQ(heights.size(), std::size(lines)) << boxes;
  for (size_t i = 0; i < heights.size(); ++i) {
    EXPECT_NEAR(heights[i] / heights[0], lines[i].size / lines[0].size, 0.02) << i;
  }
}

// A text's codes are copied four units at a time while none is escaped,
// met for the first time or laid out: whatever the text's length, and
// wherever such a unit falls among its fours, it reads back whole.
TEST(PdfWriter, TextsReadBackWhereverTheirUnitsFallInFours) {
  TempFolder folder;
  const std::string pdf = folder.Path("fours.pdf");
  const Text plain = u"abcdefghi";
  // 'y' is escaped (0x5C), each letter is new where it first appears, and
  // U+6771 is drawn by a fallback font, which lays out its whole line.
  const char16_t odd[] = {u'y', u'\u6771'};
  std::vector<std::string> expected;
  {
    test::PdfAt writer(pdf, DocumentInfo{"Fours"});
    double y = 0;
    for (size_t length = 1; length <= plain.size(); ++length) {
      for (size_t at = 0; at < length; ++at) {
        for (char16_t unit : odd) {
          if (y == 0 || y > kA4Height - 40) {
            writer.BeginPage(kA4Width, kA4Height);
            y = 30;
          }
          Text line = plain.substr(0, length);
          line[at] = unit;
          writer.DrawText(Sans(), 6, 36, y, line);
          expected.push_back(ToUtf8(line));
          y += 9;
        }
      }
    }
    writer.Finish();
  }
  ExpectValid(pdf);
  std::vector<std::string> lines;
  std::istringstream text(PdfText(pdf, false));
  for (std::string line; std::getline(text, line);) {
    line.erase(std::remove(line.begin(), line.end(), '\f'), line.end());
    if (!line.empty()) lines.push_back(line);
  }
  EXPECT_EQ(lines, expected);
}

// The embedded file is a real TrueType font holding the drawn glyphs under
// their own ids, and only those.
TEST(PdfWriter, EmbeddedFontIsASubsetKeepingGlyphIds) {
  TempFolder folder;
  const std::string pdf = folder.Path("subset.pdf");
  auto font = Sans();
  {
    test::PdfAt writer(pdf, DocumentInfo{"Subset"});
    writer.BeginPage(kA4Width, kA4Height);
    writer.DrawText(font, 10, 72, 72, u"M\u00FCller \u20AC");
    writer.Finish();
  }
  std::smatch fontFile;
  const std::string raw = UnpackedBytes(pdf);
  ASSERT_TRUE(std::regex_search(raw, fontFile, std::regex("/FontFile2 ([0-9]+) 0 R")));
  const std::string ttf = folder.Path("subset.ttf");
  ASSERT_EQ(RunTool("qpdf --show-object=" + fontFile[1].str() + " --filtered-stream-data " +
                    ShellQuote(pdf + ".unpacked") + " > " + ShellQuote(ttf))
                .exitCode,
            0);

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, ttf.c_str(), 0, &face), 0);
  auto points = [&](char32_t c) {
    EXPECT_EQ(FT_Load_Glyph(face, font->Glyph(c), FT_LOAD_NO_SCALE), 0);
    return face->glyph->outline.n_points;
  };
  for (char32_t drawn : {U'M', U'\u00FC', U'l', U'\u20AC'})
    EXPECT_GT(points(drawn), 0) << static_cast<uint32_t>(drawn);
  for (char32_t absent : {U'A', U'Z', U'\u00C4'})
    EXPECT_EQ(points(absent), 0) << static_cast<uint32_t>(absent);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  EXPECT_LT(std::filesystem::file_size(ttf), std::filesystem::file_size(font->FilePath()) / 4);
}

TEST(PdfWriter, FiftyPagesShareOneImageObject) {
  TempFolder folder;
  const std::string pdf = folder.Path("fifty.pdf");
  const std::string logo = folder.Path("reportlogo.bmp");
  test::WriteBmp(logo, 64, 32);
  {
    test::PdfAt writer(pdf, DocumentInfo{"Logo"});
    for (int page = 1; page <= 50; ++page) {
      writer.BeginPage(kA4Width, kA4Height);
      ASSERT_TRUE(writer.DrawImage(logo, 36, 36, 128, 64));
      writer.DrawText(Sans(), 10, 36, 120, u"Page " + FromUtf8(std::to_string(page)));
      writer.EndPage();
    }
    writer.Finish();
  }
  ExpectValid(pdf);
  EXPECT_EQ(Info(pdf)["Pages"], "50");
  const auto images = Images(pdf);
  ASSERT_EQ(images.size(), 50u);
  for (const ImageRow& row : images) EXPECT_EQ(row.object, images.front().object);
  // One image object.
  EXPECT_EQ(CountOf(UnpackedBytes(pdf), "/Subtype /Image"), 1u);
  const std::string text = PdfText(pdf, false);
  EXPECT_NE(text.find("Page 1\n"), std::string::npos);
  EXPECT_NE(text.find("Page 50\n"), std::string::npos);
}

TEST(PdfWriter, ImageFormatsAndTheirPlacement) {
  struct Case {
    const char* file;
    const char* type;  // nullptr: a hand-written BMP
    bool alpha;
  };
  const Case cases[] = {
      {"logo.bmp", nullptr, false},
      {"logo.png", "png", true},
      {"opaque.png", "png", false},
      {"logo.jpg", "jpeg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempFolder folder;
    const std::string image = folder.Path(c.file);
    if (c.type) {
      test::WritePixbufImage(image, c.type, 40, 20, c.alpha);
    } else {
      test::WriteBmp(image, 40, 20);
    }
    const std::string pdf = folder.Path("image.pdf");
    {
      test::PdfAt writer(pdf, DocumentInfo{"Image"});
      writer.BeginPage(400, 400);
      // A 2:1 image in a 100 x 100 box at (50, 60): 100 x 50, centred
      // down to a top of 85, so its bottom is 400 - 135 from the foot.
      EXPECT_TRUE(writer.DrawImage(image, 50, 60, 100, 100));
      writer.Finish();
    }
    ExpectValid(pdf);
    const auto images = Images(pdf);
    ASSERT_EQ(images.size(), c.alpha ? 2u : 1u);
    EXPECT_EQ(images[0].kind, "image");
    EXPECT_EQ(images[0].width, 40);
    EXPECT_EQ(images[0].height, 20);
    if (c.alpha) {
      EXPECT_EQ(images[1].kind, "smask");
    }
    EXPECT_NE(Uncompressed(pdf).find("100 0 0 50 50 265 cm /Im1 Do"), std::string::npos);
  }
}

TEST(PdfWriter, MissingOrUnreadableImageDrawsNothing) {
  TempFolder folder;
  const std::string notAnImage = folder.Path("notes.bmp");
  std::ofstream(notAnImage) << "not a bitmap";
  const std::string truncated = folder.Path("truncated.bmp");
  test::WriteBmp(truncated, 40, 40);
  std::filesystem::resize_file(truncated, 30);
  const std::string pdf = folder.Path("none.pdf");
  {
    test::PdfAt writer(pdf, DocumentInfo{"No image"});
    for (int page = 0; page < 2; ++page) {
      writer.BeginPage(kA4Width, kA4Height);
      for (const std::string& path :
           {folder.Path("missing.bmp"), std::string(), notAnImage, truncated, folder.Path()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(writer.DrawImage(path, 10, 10, 100, 100));
      }
      writer.DrawText(Sans(), 10, 72, 72, u"Still here");
    }
    writer.Finish();
  }
  ExpectValid(pdf);
  EXPECT_TRUE(Images(pdf).empty());
  EXPECT_EQ(CountOf(UnpackedBytes(pdf), "/XObject"), 0u);
  EXPECT_NE(PdfText(pdf, false).find("Still here"), std::string::npos);
}

// The writer is given its file: one it cannot use fails, naming it as the
// caller does.
TEST(PdfWriter, UnusableFileIsAnErrorNamingIt) {
  TempFolder folder;
  const std::string readOnly = test::WriteFile(folder.Path("read-only.pdf"), "");
  struct Case {
    const char* what;
    int descriptor;
  };
  const Case cases[] = {
      {"no file at all", -1},
      {"a file open for reading only", open(readOnly.c_str(), O_RDONLY | O_CLOEXEC)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      PdfWriter writer(c.descriptor, "the report being written", DocumentInfo{"x"});
      writer.BeginPage(kA4Width, kA4Height);
      writer.Finish();
      ADD_FAILURE() << "written";
    } catch (const RunTimeError& error) {
      EXPECT_NE(ToUtf8(error.Description()).find("the report being written"), std::string::npos)
          << ToUtf8(error.Description());
    }
    if (c.descriptor >= 0) close(c.descriptor);
  }
}

TEST(PdfWriter, FileAppearsUnderItsNameOnlyWhenFinished) {
  TempFolder folder;
  const std::string pdf = folder.Path("report.pdf");
  {
    test::PdfAt writer(pdf, DocumentInfo{"Abandoned"});
    writer.BeginPage(kA4Width, kA4Height);
    writer.DrawText(Sans(), 10, 72, 72, u"never finished");
    writer.EndPage();
    writer.BeginPage(kA4Width, kA4Height);
    EXPECT_FALSE(std::filesystem::exists(pdf));
  }
  EXPECT_TRUE(FolderEntries(folder.Path()).empty());  // no temporary left behind either

  {
    test::PdfAt writer(pdf, DocumentInfo{"Finished"});
    writer.BeginPage(kA4Width, kA4Height);
    writer.DrawText(Sans(), 10, 72, 72, u"finished");
    EXPECT_FALSE(std::filesystem::exists(pdf));
    writer.Finish();  // ends the open page
  }
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"report.pdf"});
  ExpectValid(pdf);
  EXPECT_EQ(Info(pdf)["Pages"], "1");
  // An ordinary file, readable as the user's file mask allows.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat status {};
  ASSERT_EQ(stat(pdf.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
}

// Pages are written behind the drawing: a write that fails there still
// fails the document, under the file's name, and leaves nothing behind.
TEST(PdfWriter, FailedWriteOfAnEarlierPageFailsTheDocument) {
  TempFolder folder;
  const std::string pdf = folder.Path("full.pdf");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string message;
  try {
    test::PdfAt writer(pdf, DocumentInfo{"Too long"});
    for (int page = 0; page < 400; ++page) {
      writer.BeginPage(kA4Width, kA4Height);
      for (int line = 0; line < 60; ++line) {
        writer.DrawText(
            Sans(), 8, 36, 36 + 12 * line,
            u"line " + FromUtf8(std::to_string(page * 60 + line)) + u" of a long report");
      }
    }
    writer.Finish();
  } catch (const RunTimeError& error) {
    message = ToUtf8(error.Description());
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_NE(message.find("Cannot write the PDF file \"" + pdf + "\""), std::string::npos)
      << message;
  EXPECT_TRUE(FolderEntries(folder.Path()).empty());
}

// A form is shown on pages before it is drawn: what it shows is known only
// once they are written (a count of pages). Each one carries its own fonts.
TEST(PdfWriter, FormsDrawnAfterThePagesThatShowThem) {
  TempFolder folder;
  const std::string pdf = folder.Path("forms.pdf");
  test::PdfAt writer(pdf, DocumentInfo{"Forms"});
  std::vector<int> forms;
  for (int page = 1; page <= 3; ++page) {
    writer.BeginPage(kA4Width, kA4Height);
    writer.DrawText(Sans(), 10, 72, 100, FromUtf8("body" + std::to_string(page)));
    forms.push_back(writer.ReserveForm());
    writer.ShowForm(forms.back());
    writer.DrawText(Sans(), 10, 72, 120, u"after");
    writer.EndPage();
  }
  for (size_t i = 0; i < forms.size(); ++i) {
    writer.BeginForm(forms[i], kA4Width, kA4Height);
    writer.DrawText(Font::Find("DejaVu Serif", true, false), 8, 300, 800,
                    FromUtf8("Page " + std::to_string(i + 1) + " of 3"));
    writer.EndForm();
  }
  writer.Finish();
  ExpectValid(pdf);
  const std::string text = PdfText(pdf, false);
  for (int page = 1; page <= 3; ++page) {
    const std::string number = std::to_string(page);
    EXPECT_NE(text.find("body" + number + "\nafter\n\nPage " + number + " of 3"), std::string::npos)
        << text;
  }
  EXPECT_EQ(CountOf(Uncompressed(pdf), "/Subtype /Form"), 3u);
  EXPECT_EQ(Info(pdf)["Page size"].substr(0, 19), "595.28 x 841.89 pts");
}

TEST(PdfWriter, FormsAndBookmarksNeedTheirPlace) {
  TempFolder folder;
  test::PdfAt writer(folder.Path("misuse.pdf"), DocumentInfo{"Misuse"});
  const int form = writer.ReserveForm();
  EXPECT_THROW(writer.ShowForm(form), RunTimeError);  // no page
  EXPECT_THROW(writer.AddBookmark("x"), RunTimeError);
  EXPECT_THROW(writer.EndForm(), RunTimeError);
  writer.BeginPage(100, 100);
  EXPECT_THROW(writer.BeginForm(form, 100, 100), RunTimeError);  // a page is open
  writer.EndPage();
  writer.BeginForm(form, 100, 100);
  EXPECT_THROW(writer.BeginPage(100, 100), RunTimeError);
  EXPECT_THROW(writer.ShowForm(form), RunTimeError);
  EXPECT_THROW(writer.AddBookmark("x"), RunTimeError);
  EXPECT_THROW(writer.EndPage(), RunTimeError);
  writer.EndForm();
  writer.Finish();
}

TEST(PdfWriter, DocumentWithoutPagesIsStillAPdf) {
  TempFolder folder;
  const std::string pdf = folder.Path("empty.pdf");
  {
    test::PdfAt writer(pdf, DocumentInfo{"Empty"});
    writer.Finish();
  }
  ExpectValid(pdf);
}

TEST(PdfWriter, DrawingNeedsAnOpenPage) {
  TempFolder folder;
  test::PdfAt writer(folder.Path("misuse.pdf"), DocumentInfo{"Misuse"});
  EXPECT_THROW(writer.DrawText(Sans(), 10, 0, 0, u"x"), RunTimeError);
  EXPECT_THROW(writer.DrawLine(0, 0, 1, 1, 1), RunTimeError);
  EXPECT_THROW(writer.EndPage(), RunTimeError);
  writer.Finish();
  EXPECT_THROW(writer.BeginPage(100, 100), RunTimeError);
}

}  // namespace
}  // namespace qm::reportengine
