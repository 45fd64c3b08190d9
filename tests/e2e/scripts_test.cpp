// quillmoor print with payees and notes in many scripts: every word is on
// the page in its reading order (right-to-left words from the right), as a
// reader copies it; a character no installed font has is named once.
#include <gtest/gtest.h>

#include <regex>

#include "command_runner.h"

namespace qm::test {
namespace {

struct PlacedWord {
  std::string text;
  double xMin, yMin;
};

std::vector<PlacedWord> Words(const std::string& pdf) {
  const std::string boxes = ToolOutput("pdftotext -bbox " + ShellQuote(pdf) + " -");
  const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
  std::vector<PlacedWord> words;
  for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word);
       it != std::sregex_iterator(); ++it) {
    words.push_back({(*it)[3], std::stod((*it)[1]), std::stod((*it)[2])});
  }
  return words;
}

// The UTF-8 text with its characters in the opposite order: how pdftotext
// -bbox gives a right-to-left word (in the order its glyphs are drawn).
std::string Reversed(const std::string& utf8) {
  std::vector<std::string> characters;
  for (size_t i = 0; i < utf8.size();) {
    size_t length = 1;
    while (i + length < utf8.size() && (utf8[i + length] & 0xC0) == 0x80) ++length;
    characters.push_back(utf8.substr(i, length));
    i += length;
  }
  std::string out;
  for (auto it = characters.rbegin(); it != characters.rend(); ++it) out += *it;
  return out;
}

struct Name {
  const char* script;
  std::vector<std::string> words;  // in reading order
  bool rightToLeft;
};

const Name kNames[] = {
    {"Hebrew",
     {"\u05D0\u05D7\u05EA", "\u05E9\u05EA\u05D9\u05D9\u05DD", "\u05E9\u05DC\u05D5\u05E9"},
     true},
    {"Arabic",
     {"\u0645\u0631\u062D\u0628\u0627", "\u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
     true},
    {"Devanagari",
     {"\u0928\u092E\u0938\u094D\u0924\u0947", "\u0926\u0941\u0928\u093F\u092F\u093E"},
     false},
    {"Greek",
     {"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", "\u03BA\u03CC\u03C3\u03BC\u03B5"},
     false},
    {"combining accent", {"Zoe\u0308", "Smith"}, false},
    {"CJK", {"\u6771\u4EAC\u90FD", "\u6E0B\u8C37\u533A"}, false},
    {"emoji", {"Party", "\U0001F600"}, false},
    {"soft hyphen", {"Wohnungs\u00ADeigent\u00FCmer"}, false},
    {"mixed", {"Invoice", "42", "\u2014", "\u05E9\u05DC\u05D5\u05DD"}, false},
};

std::string Joined(const Name& name) {
  std::string text;
  for (const std::string& word : name.words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// What a word drawn on one line reads as in pdftotext -bbox: the soft
// hyphen is not drawn (the line did not break there), a Hebrew or Arabic
// word reads in drawn order.
std::string AsDrawn(const std::string& word) {
  const std::string shown = std::regex_replace(word, std::regex("\u00AD"), "");
  const auto lead = static_cast<unsigned char>(word[0]);
  return lead >= 0xD6 && lead <= 0xDB ? Reversed(shown) : shown;
}

TEST(Scripts, PayeesAndNotesInEveryScriptPrintInReadingOrder) {
  CommandRunner runner;
  PropertyDb db(runner.App());
  db.Options("-1", "0", "Small Lets", "", "", "");
  db.Owner("O1", "first@example.com");
  db.Property("P1", "1 Wide Street", "O1");
  db.Group("REP", 2);
  int day = 1;
  for (const Name& name : kNames) {
    const std::string date = "2024-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day);
    db.Expense("P1", date, std::to_string(day) + ".00", "REP", "-1", Joined(name), Joined(name));
    ++day;
  }
  db.Expense("P1", "2024-04-01", "1.00", "REP", "-1", "box \U0010FFFD end", "bell\x01 payee");
  db.Expense("P1", "2024-04-02", "2.00", "REP", "-1", "again \U0010FFFD", "Payee");

  Outcome run = runner.Run({"print", "Expenses", "--app-folder", runner.App(), "--from",
                            "2024-01-01", "--to", "2024-12-31", "--tax", "--target", "file"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  auto pdfs = runner.Files(runner.Output(), ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  const std::vector<PlacedWord> words = Words(pdfs[0]);

  for (const Name& name : kNames) {
    SCOPED_TRACE(name.script);
    // Twice on its row: as the payee, then (further right) as the note.
    std::vector<std::vector<const PlacedWord*>> found(name.words.size());
    for (size_t w = 0; w < name.words.size(); ++w) {
      for (const PlacedWord& placed : words) {
        if (placed.text == AsDrawn(name.words[w])) found[w].push_back(&placed);
      }
      ASSERT_EQ(found[w].size(), 2u) << AsDrawn(name.words[w]);
    }
    for (int field = 0; field < 2; ++field) {
      for (size_t w = 1; w < name.words.size(); ++w) {
        const PlacedWord& before = *found[w - 1][field];
        const PlacedWord& word = *found[w][field];
        EXPECT_NEAR(word.yMin, before.yMin, 3);
        if (name.rightToLeft) {
          EXPECT_LT(word.xMin, before.xMin) << word.text;
        } else {
          EXPECT_GT(word.xMin, before.xMin) << word.text;
        }
      }
    }
  }
  // The control character is left out, the missing character is a box
  // that reads as itself; both are told once.
  const std::string text = PdfText(pdfs[0]);
  EXPECT_NE(text.find("bell payee"), std::string::npos) << text;
  EXPECT_NE(text.find("box \U0010FFFD end"), std::string::npos) << text;
  const std::regex missing("no installed font has U\\+10FFFD: drawn as the missing-glyph box");
  EXPECT_EQ(std::distance(std::sregex_iterator(run.err.begin(), run.err.end(), missing),
                          std::sregex_iterator()),
            1)
      << run.err;
  EXPECT_NE(run.err.find("control characters in the report's texts were left out"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace qm::test
