// The encodings of an Internet message.
#include "reportengine/delivery/mail_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::reportengine {
namespace {

// Checks the text encoders for mail against fixed pairs of input and output: base64 and
// quoted-printable bodies, header text, display names and dates. Body encoders end non-empty
// output in CR LF, so their long results go through a splitter that also reports a missing line
// end. Header text folds at CR LF and a blank instead, so its test walks the words itself.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // Text after the last CR LF is not in the result, so only this check reports it. Empty text
  // passes and gives no lines.
  EXPECT_EQ(start, text.size()) << "the last line does not end in CR LF";
  return lines;
}

TEST(DeliveryBase64Lines, EncodesInLinesOfSeventySixCharacters) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg==\r\n"},
      {"fo", "Zm8=\r\n"},
      {"foo", "Zm9v\r\n"},
      {"foobar", "Zm9vYmFy\r\n"},
      {std::string("\0\xFF\x10", 3), "AP8Q\r\n"},
  };
  for (const auto& [bytes, encoded] : vectors) EXPECT_EQ(EncodeBase64Lines(bytes), encoded);

  // 57 bytes make exactly one full line; one more starts the next.
  for (const size_t size : {57u, 58u, 57u * 3}) {
    const auto lines = Lines(EncodeBase64Lines(std::string(size, 'x')));
    // Rounds up to whole lines: 57 bytes give 113 / 57 = 1, 58 give 2 and 171 give 3. The check is
    // fatal because back() below needs a line.
    ASSERT_EQ(lines.size(), (size + 56) / 57);
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76u);
    EXPECT_EQ(lines.back().size(), size % 57 == 0 ? 76u : 4u);
  }
}

TEST(DeliveryQuotedPrintable, EscapesWhatMailTransportWouldChange) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain text", "plain text\r\n"},
      {"a=b", "a=3Db\r\n"},
      {"blank at the end \nand a tab\t", "blank at the end=20\r\nand a tab=09\r\n"},
      {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf=C3=A9 =E2=82=AC\r\n"},
      {"lf\ncrlf\r\ncr\rend\n", "lf\r\ncrlf\r\ncr\r\nend\r\n"},
      {"\n\nempty lines", "\r\n\r\nempty lines\r\n"},
  };
  // CR LF, a lone LF and a lone CR each come out as CR LF. A blank or tab is escaped only at the
  // end of a line.
  for (const auto& [text, encoded] : cases) EXPECT_EQ(EncodeQuotedPrintable(text), encoded) << text;
}

TEST(DeliveryQuotedPrintable, BreaksLongLinesSoftlyWithinSeventySixCharacters) {
  // An escape is never split by a soft break.
  const std::string text = std::string(74, 'x') + "\xC3\xA9" + std::string(100, 'y');
  // After 74 x the escape =C3 would fill columns 75 to 77, past the limit of 76, so the soft break
  // has to come before it.
  const auto lines = Lines(EncodeQuotedPrintable(text));
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 76u) << i;
    if (i + 1 < lines.size()) {
      ASSERT_EQ(lines[i].back(), '=') << i;
      joined += lines[i].substr(0, lines[i].size() - 1);
    } else {
      joined += lines[i];
    }
  }
  EXPECT_EQ(joined, std::string(74, 'x') + "=C3=A9" + std::string(100, 'y'));
}

TEST(DeliveryHeaderText, PlainAsciiStandsAndControlCharactersBecomeBlanks) {
  EXPECT_EQ(EncodeHeaderText("Property Expense Details"), "Property Expense Details");
  EXPECT_EQ(EncodeHeaderText("Report\r\nBcc: spy@example.com"), "Report  Bcc: spy@example.com");
  EXPECT_EQ(EncodeHeaderText(std::string("a\0b\x7f\tc", 6)), "a b  c");
}

TEST(DeliveryHeaderText, OtherTextBecomesFoldedEncodedWords) {
  EXPECT_EQ(EncodeHeaderText("D\xC3\xA9tails"), "=?UTF-8?B?RMOpdGFpbHM=?=");
  // ASCII that looks like an encoded word is encoded too, or a mail reader would decode it.
  EXPECT_EQ(EncodeHeaderText("=?x?="), "=?UTF-8?B?PT94Pz0=?=");
  // 44 ASCII bytes and a two-byte character: the character goes to the
  // second word whole.
  const std::string text = std::string(44, 'a') + "\xC3\xA9" + std::string(200, 'b');
  const std::string encoded = EncodeHeaderText(text);
  size_t words = 0;
  size_t start = 0;
  for (size_t end; start < encoded.size(); start = end + 3) {
    end = encoded.find("\r\n ", start);
    if (end == std::string::npos) end = encoded.size();
    const std::string word = encoded.substr(start, end - start);
    EXPECT_LE(word.size(), 75u);
    EXPECT_EQ(word.rfind("=?UTF-8?B?", 0), 0u) << word;
    EXPECT_EQ(word.substr(word.size() - 2), "?=") << word;
    ++words;
  }
  // Framing takes 12 of a word's 75 characters, which leaves room for 60 of base64, or 45 bytes.
  // The first word stops at 44 to keep the two-byte character whole, the second holds that
  // character and 43 b, and the other 157 bytes need three full words and one of 22.
  EXPECT_EQ(words, 6u);
  std::string firstWord = "=?UTF-8?B?";
  for (int i = 0; i < 14; ++i) firstWord += "YWFh";
  EXPECT_EQ(encoded.substr(0, encoded.find("\r\n")), firstWord + "YWE=?=");
  EXPECT_EQ(encoded.substr(encoded.find("\r\n") + 3, 14), "=?UTF-8?B?w6li");
}

TEST(DeliveryDisplayName, WordsStandOtherSignsAreQuotedOtherTextIsEncoded) {
  const std::pair<std::string, std::string> cases[] = {
      {"Quillmoor Reports", "Quillmoor Reports"},
      {"O'Brien & Sons", "O'Brien & Sons"},
      {"Hale, Margaret", "\"Hale, Margaret\""},
      {"Say \"hi\" \\ now", "\"Say \\\"hi\\\" \\\\ now\""},
      {"Reports <old>", "\"Reports <old>\""},
      {"Reports\r\nBcc: spy@example.com", "\"Reports  Bcc: spy@example.com\""},
      {"B\xC3\xBCro", "=?UTF-8?B?QsO8cm8=?="},
      {"=?UTF-8?B?QQ==?=", "=?UTF-8?B?PT9VVEYtOD9CP1FRPT0/PQ==?="},
  };
  // A name with a comma, colon, quote or angle bracket is quoted, and a quote or backslash inside
  // gets a backslash in front.
  for (const auto& [name, written] : cases) EXPECT_EQ(EncodeDisplayName(name), written) << name;
}

TEST(DeliveryMailDate, WritesEnglishNamesAndTheOffset) {
  struct Case {
    std::time_t when;
    long offset;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {1798040784, 3600, "Wed, 23 Dec 2026 16:46:24 +0100"},
      {951782400, -18000, "Mon, 28 Feb 2000 19:00:00 -0500"},
      {1798040784, 19800, "Wed, 23 Dec 2026 21:16:24 +0530"},
      {1709164800, 0, "Thu, 29 Feb 2024 00:00:00 +0000"},
  };
  // The offset, in seconds, can move the day: 951782400 is midnight UTC on 29 February 2000, and
  // 18000 seconds less is 19:00 on the 28th.
  for (const Case& c : cases) EXPECT_EQ(FormatMailDate(c.when, c.offset), c.text);
}

}  // namespace
}  // namespace qm::reportengine
