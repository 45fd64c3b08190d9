// Jet's LIKE patterns, matched against whole texts without letter case.
#include "dbengine/jet_like.h"

#include <gtest/gtest.h>

namespace qm::dbengine {
namespace {

struct Match {
  const char16_t* text;
  const char16_t* pattern;
  bool matches;
};

TEST(JetLike, WildcardsListsAndCase) {
  // Within brackets *, ?, # and a lone - stand for themselves, and ranges ignore case, so [!A-C]
  // rejects a small a. The long run of a's ends in b, not c: a matcher that tried every way of
  // sharing the letters among the stars would take far too long to say no.
  const Match cases[] = {
      {u"3 Fore Street", u"*Street*", true},
      {u"3 Fore Street", u"*street", true},
      {u"3 Fore Street", u"Street*", false},
      {u"", u"*", true},
      {u"", u"?", false},
      {u"P001", u"P00?", true},
      {u"P0012", u"P00?", false},
      {u"P001", u"P##1", true},
      {u"PA01", u"P##1", false},
      {u"B", u"[A-C]", true},
      {u"b", u"[A-C]", true},
      {u"D", u"[A-C]", false},
      {u"D", u"[!A-C]", true},
      {u"a", u"[!A-C]", false},
      {u"x-", u"x[-]", true},
      {u"a*b", u"a[*]b", true},
      {u"axb", u"a[*]b", false},
      {u"a?b", u"a[?]b", true},
      {u"#1", u"[#]#", true},
      {u"Zoë", u"ZO?", true},
      {u"ÉCOLE", u"é*", true},
      {u"100%", u"100%", true},
      {u"1000", u"100%", false},  // % is no wildcard in Jet
      {u"a_c", u"a_c", true},
      {u"abc", u"a_c", false},  // nor _
      {u"aXbXc", u"*b*c", true},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*c", false},
      {u"abc", u"a**c", true},
  };
  for (const Match& c : cases) {
    // Comparing with a filled optional keeps a plain mismatch, false, apart from a malformed
    // pattern, which has no value.
    EXPECT_EQ(JetLike(c.text, c.pattern), std::optional<bool>(c.matches))
        << ToUtf8(c.text) << " like " << ToUtf8(c.pattern);
  }
}

TEST(JetLike, MalformedPatternsAreRefused) {
  // A list left open, a range running backwards, and a bracket opened at the very end.
  for (const char16_t* pattern : {u"[abc", u"a[z-a]", u"*["}) {
    EXPECT_FALSE(JetLike(u"abc", pattern).has_value()) << ToUtf8(pattern);
  }
}

}  // namespace
}  // namespace qm::dbengine
