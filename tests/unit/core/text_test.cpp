#include "core/text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"

namespace qm {
namespace {

TEST(Utf8, RoundTripsEveryLengthOfSequenceAndSurrogatePairs) {
  // A, e acute, euro sign, G clef (a surrogate pair in UTF-16).
  const Text text = u"A\u00E9\u20AC\U0001D11E";
  const std::string utf8 = ToUtf8(text);
  EXPECT_EQ(utf8, "A\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
  const Text back = FromUtf8(utf8);
  EXPECT_EQ(back, text);
  ASSERT_EQ(back.size(), 5u);  // the clef takes two units
  EXPECT_EQ(back[3], 0xD834);
  EXPECT_EQ(back[4], 0xDD1E);
}

TEST(Utf8, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    Text expected;
  };
  const Case cases[] = {
      {"stray continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated before ASCII", "\xE2\x82z", u"\uFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead byte", "\xFF", u"\uFFFD"},
      {"largest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FromUtf8(c.bytes), c.expected) << c.name;
}

TEST(Utf8, IntoAReusedBufferGivesWhatFromUtf8Gives) {
  // Each into the buffer the one before left, longer or shorter: nothing
  // of an earlier text may stay behind.
  const std::string texts[] = {
      "a longer text than the ones that follow it", "Zo\xC3\xAB", "",         "plain ASCII",
      "caf\xC3\xA9 \xF0\x9F\x8F\xA0 and on",        "a\x80z",     "\xE2\x82",
  };
  Text buffer = u"left from before";
  for (const std::string& utf8 : texts) {
    FromUtf8Into(buffer, utf8);
    EXPECT_EQ(buffer, FromUtf8(utf8)) << utf8;
  }
  // Appended one after the other, each keeps what came before it whole.
  Text all = u"\u00E9";
  Text expected = all;
  for (const std::string& utf8 : texts) {
    AppendFromUtf8(all, utf8);
    expected += FromUtf8(utf8);
  }
  EXPECT_EQ(all, expected);
}

TEST(Utf8, FindMalformedNamesTheFirstDamagedByte) {
  const std::pair<std::string, size_t> cases[] = {
      {"plain ASCII", std::string::npos},
      {"caf\xC3\xA9 \xF0\x9F\x8F\xA0 \xEF\xBF\xBD", std::string::npos},  // U+FFFD is text
      {"ab\x80z", 2},
      {"\xC3\xA9\xE2\x82", 2},
      {"a\xC0\xAF", 1},
      {"ok\xED\xA0\x80", 2},
      {"\xF4\x90\x80\x80", 0},
      {"a\xFF", 1},
  };
  for (const auto& [bytes, offset] : cases) EXPECT_EQ(FindMalformedUtf8(bytes), offset) << bytes;
}

TEST(Utf8, LoneSurrogatesBecomeReplacementCharacters) {
  const Text text = {u'a', static_cast<char16_t>(0xD800), u'b', static_cast<char16_t>(0xDC00)};
  EXPECT_EQ(ToUtf8(text),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(FoldCase, FoldsAsciiAndLatin1LettersOnly) {
  EXPECT_EQ(FoldCase(u"ÀÉÎÕÜÞ ABC xyz"), u"àéîõüþ abc xyz");
  // The multiplication sign sits among the capitals but is no letter; sharp
  // s, y diaeresis and letters past Latin-1 stay as they are.
  EXPECT_EQ(FoldCase(u'\u00D7'), u'\u00D7');
  EXPECT_EQ(FoldCase(u"ß\u0178\u0130Ω"), u"ß\u0178\u0130Ω");
  EXPECT_TRUE(EqualsNoCase(u"StraÜe", u"strAüe"));
  EXPECT_FALSE(EqualsNoCase(u"abc", u"abcd"));
  EXPECT_FALSE(EqualsNoCase(u"\u00D7", u"\u00F7"));  // × and ÷ are 0x20 apart
}

// UTF-8 names compare as their UTF-16 texts do, whole or by their start.
TEST(EqualsNoCase, ComparesUtf8NamesAsTheirTexts) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Property Code", "PROPERTY code", true},
      {"Straße Ümlaut", "STRAßE ümlaut", true},  // Latin-1 folds past the ASCII start
      {"ÉTÉ", "été", true},
      {"abc", "abd", false},
      {"abc", "ab", false},
      {"x\u00D7", "x\u00F7", false},  // × and ÷ are no letters
      {"\u0130", "i\u0307", false},   // folding past Latin-1 is not ours
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsNoCase(FromUtf8(c.a), FromUtf8(c.b)), c.equal) << c.a << " / " << c.b;
  }
  EXPECT_TRUE(StartsWithNoCase("SMTPS://mail.example", "smtps://"));
  EXPECT_FALSE(StartsWithNoCase("smtp:/", "smtp://"));  // shorter than the prefix
  EXPECT_FALSE(StartsWithNoCase("\u00C9t\u00E9", "et"));
}

TEST(FindNoCase, FindsFromAPositionIgnoringCase) {
  const Text haystack = u"Select * FROM property WHERE x FROM";
  EXPECT_EQ(FindNoCase(haystack, u"from"), 9u);
  EXPECT_EQ(FindNoCase(haystack, u"from", 10), 31u);
  EXPECT_EQ(FindNoCase(haystack, u"from", 32), TextView::npos);
  EXPECT_EQ(FindNoCase(haystack, u"ORDER"), TextView::npos);
  EXPECT_EQ(FindNoCase(u"ab", u"abc"), TextView::npos);
  EXPECT_EQ(FindNoCase(u"ab", u"", 2), 2u);
  EXPECT_EQ(FindNoCase(u"ab", u"", 3), TextView::npos);
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutRescanning) {
  EXPECT_EQ(ReplaceAll(u"it's Bob's", u"'", u"''"), u"it''s Bob''s");
  EXPECT_EQ(ReplaceAll(u"aaa", u"aa", u"b"), u"ba");
  EXPECT_EQ(ReplaceAll(u"aXa", u"x", u"y"), u"aXa");  // case counts
  EXPECT_EQ(ReplaceAll(u"abc", u"", u"-"), u"abc");
}

TEST(RunTimeError, CarriesNumberDescriptionAndSource) {
  const RunTimeError standard = RuntimeError(457);
  EXPECT_EQ(standard.Number(), 457);
  EXPECT_EQ(standard.Description(),
            u"This key is already associated with an element of this collection");
  EXPECT_EQ(standard.Source(), u"Quillmoor");
  EXPECT_STREQ(standard.what(),
               "error 457: This key is already associated with an element of this collection");

  const RunTimeError own(3021, u"No current récord.", u"DAO.Recordset");
  EXPECT_EQ(own.Source(), u"DAO.Recordset");
  EXPECT_STREQ(own.what(),
               "error 3021: No current r\xC3\xA9"
               "cord.");
}

// A status code says nothing to a person: only numbered errors show theirs.
TEST(RunTimeError, ErrorLineShowsNumbersButNotStatusCodes) {
  EXPECT_EQ(ErrorLine(RuntimeError(13)), "error 13: Type mismatch");
  EXPECT_EQ(ErrorLine(RunTimeError(1002, u"no section", u"engine")), "error 1002: no section");
  EXPECT_EQ(ErrorLine(RunTimeError(static_cast<int32_t>(0x80040201u), u"cannot send")),
            "cannot send");
}

TEST(RunTimeError, StandardDescriptions) {
  const std::pair<int32_t, Text> cases[] = {
      {5, u"Invalid procedure call or argument"},
      {6, u"Overflow"},
      {9, u"Subscript out of range"},
      {13, u"Type mismatch"},
      {52, u"Bad file name or number"},
      {53, u"File not found"},
      {76, u"Path not found"},
      {94, u"Invalid use of Null"},
      {424, u"Object required"},
      {429, u"ActiveX component can't create object"},
      {430, u"Class does not support Automation or does not support expected interface"},
      {438, u"Object doesn't support this property or method"},
      {3021, u"No current record."},
      {12345, u""},
  };
  for (const auto& [number, description] : cases) {
    EXPECT_EQ(StandardDescription(number), description) << number;
  }
}

}  // namespace
}  // namespace qm
