#include "core/last_hit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm {
namespace {

// Finds `wanted` in `names` as the lookups do, and says which positions were
// tried.
struct Lookup {
  std::vector<std::string> names;
  LastHit hit;
  std::vector<size_t> tried;

  size_t Find(const std::string& wanted, size_t ahead) {
    tried.clear();
    return hit.Find(
        names.size(),
        [&](size_t i) {
          tried.push_back(i);
          return names[i] == wanted;
        },
        ahead);
  }
};

TEST(LastHit, StartsAtTheLastFoundAndWrapsRound) {
  struct Step {
    std::string wanted;
    size_t ahead;
    size_t found;
    std::vector<size_t> tried;
  };
  const Step steps[] = {
      {"c", 0, 2, {0, 1, 2}},                  // the first search starts at the start
      {"c", 0, 2, {2}},                        // the same one again: one try
      {"d", 1, 3, {3}},                        // the next one, asked for ahead
      {"d", 1, 3, {0, 1, 2, 3}},               // ahead of the last one: round the end
      {"b", 0, 1, {3, 0, 1}},                  // before the last one: round the end
      {"z", 0, LastHit::kNone, {1, 2, 3, 0}},  // none: every one tried once
      {"a", 0, 0, {1, 2, 3, 0}},               // a miss leaves the last one found
  };
  Lookup lookup{{"a", "b", "c", "d"}};
  for (const Step& step : steps) {
    EXPECT_EQ(lookup.Find(step.wanted, step.ahead), step.found) << step.wanted;
    EXPECT_EQ(lookup.tried, step.tried) << step.wanted;
  }
}

TEST(LastHit, AnEmptyOrShrunkCollectionIsSearchedFromTheStart) {
  Lookup lookup{{"a", "b", "c"}};
  EXPECT_EQ(lookup.Find("c", 0), 2u);
  lookup.names = {"x", "a"};
  EXPECT_EQ(lookup.Find("a", 0), 1u);
  EXPECT_EQ(lookup.tried, (std::vector<size_t>{0, 1}));
  lookup.names.clear();
  EXPECT_EQ(lookup.Find("a", 0), LastHit::kNone);
  EXPECT_TRUE(lookup.tried.empty());
}

}  // namespace
}  // namespace qm
