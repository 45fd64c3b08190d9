/*
 * Checks conversion between UTF-16 text and the bytes of a named code set, in both directions, and
 * the choice of code set from the environment. What the target cannot hold becomes a question mark
 * instead of an error.
 */
#include <gtest/gtest.h>

#include "environment_test.h"
#include "posix/text_codec_posix.h"

namespace qm::posix {
namespace {

TEST(PosixTextCodecTest, ConvertsToTheCodeSet) {
  struct Case {
    std::string codeSet;
    Text text;
    std::string bytes;
  } const cases[] = {
      {"UTF-8", u"Mär 08 \u20AC", "M\xC3\xA4r 08 \xE2\x82\xAC"},
      {"ISO-8859-1", u"Mär", "M\xE4r"},
      {"ISO-8859-1", u"\u20AC 5", "? 5"},          // the euro is not in Latin-1
      {"ISO-8859-15", u"\u20AC 5", "\xA4 5"},      // but in Latin-9
      {"ANSI_X3.4-1968", u"Mär", "M?r"},           // the C locale's set
      {"ANSI_X3.4-1968", u"a\U0001F600b", "a?b"},  // one "?" per character
      {"ANSI_X3.4-1968",
       Text(u"a\xD800"
            u"b"),
       "a?b"},  // a lone surrogate
      {"UTF-8", u"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PosixTextCodec(c.codeSet).ToAnsi(c.text), c.bytes) << c.codeSet << " " << c.bytes;
  }
}

TEST(PosixTextCodecTest, ConvertsFromTheCodeSet) {
  EXPECT_EQ(PosixTextCodec("ISO-8859-1").FromAnsi("M\xE4r"), u"Mär");
  EXPECT_EQ(PosixTextCodec("UTF-8").FromAnsi("M\xC3\xA4r"), u"Mär");
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_EQ(PosixTextCodec("UTF-8").FromAnsi("a\xFF"
                                             "b"),
            u"a?b");  // not UTF-8
  EXPECT_EQ(PosixTextCodec("ANSI_X3.4-1968").FromAnsi("a\xE4"), u"a?");
  // Long input must arrive whole, with none of its 5000 characters lost where a conversion might
  // work in pieces.
  const std::string long_text(5000, 'x');
  EXPECT_EQ(PosixTextCodec("UTF-8").FromAnsi(long_text), Text(5000, u'x'));
}

TEST(PosixTextCodecTest, TakesTheEnvironmentsCodeSet) {
  ScopedEnvironment environment;
  environment.OnlyLocale({{"LC_ALL", "de_DE.UTF-8"}});
  EXPECT_EQ(PosixTextCodec().CodeSet(), "UTF-8");
  EXPECT_EQ(PosixTextCodec().ToAnsi(u"Dez"), "Dez");
  // With this locale name the codec falls back to ASCII, so the one umlaut becomes one question
  // mark.
  environment.OnlyLocale({{"LC_CTYPE", "xx_XX"}});
  EXPECT_EQ(PosixTextCodec().ToAnsi(u"Mär"), "M?r");  // the C locale's ASCII
}

}  // namespace
}  // namespace qm::posix
