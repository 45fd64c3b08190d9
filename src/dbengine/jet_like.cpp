#include "dbengine/jet_like.h"

#include <utility>
#include <vector>

namespace qm::dbengine {

namespace {

// One step of a pattern: a run of any characters, or a test of one character.
struct Element {
  enum Kind { AnyRun, AnyOne, Digit, Set, Literal } kind;
  char16_t literal = 0;
  bool negated = false;
  std::vector<std::pair<char16_t, char16_t>> ranges;  // folded, inclusive

  bool Matches(char16_t c) const {
    switch (kind) {
      case AnyOne:
        return true;
      case Digit:
        return c >= u'0' && c <= u'9';
      case Literal:
        return FoldCase(c) == literal;
      case Set: {
        const char16_t folded = FoldCase(c);
        bool inside = false;
        for (const auto& [low, high] : ranges) inside = inside || (folded >= low && folded <= high);
        return inside != negated;
      }
      case AnyRun:
        break;
    }
    return false;
  }
};

// The list between "[" and "]": "!" first negates it, "a-z" is a range, a "-"
// first or last stands for itself.
std::optional<Element> ReadSet(TextView list) {
  Element set{Element::Set};
  if (!list.empty() && list.front() == u'!') {
    set.negated = true;
    list.remove_prefix(1);
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const char16_t low = FoldCase(list[i]);
    if (i + 2 < list.size() && list[i + 1] == u'-') {
      const char16_t high = FoldCase(list[i + 2]);
      if (high < low) return std::nullopt;
      set.ranges.emplace_back(low, high);
      i += 2;
    } else {
      set.ranges.emplace_back(low, low);
    }
  }
  return set;
}

std::optional<std::vector<Element>> Compile(TextView pattern) {
  std::vector<Element> elements;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (c == u'*') {
      // "**" matches what "*" does.
      if (elements.empty() || elements.back().kind != Element::AnyRun)
        elements.push_back({Element::AnyRun});
    } else if (c == u'?') {
      elements.push_back({Element::AnyOne});
    } else if (c == u'#') {
      elements.push_back({Element::Digit});
    } else if (c == u'[') {
      const size_t close = pattern.find(u']', i + 1);
      if (close == TextView::npos) return std::nullopt;
      auto set = ReadSet(pattern.substr(i + 1, close - i - 1));
      if (!set) return std::nullopt;
      elements.push_back(std::move(*set));
      i = close;
    } else {
      elements.push_back({Element::Literal, FoldCase(c)});
    }
  }
  return elements;
}

}  // namespace

std::optional<bool> JetLike(TextView text, TextView pattern) {
  auto elements = Compile(pattern);
  if (!elements) return std::nullopt;
  // Every element but a run takes one character, so on a mismatch it is
  // enough to let the latest run take one more: time stays within the
  // product of the two lengths.
  size_t t = 0, p = 0;
  size_t runElement = TextView::npos, runText = 0;
  const std::vector<Element>& e = *elements;
  while (t < text.size()) {
    if (p < e.size() && e[p].kind == Element::AnyRun) {
      runElement = p++;
      runText = t;
    } else if (p < e.size() && e[p].Matches(text[t])) {
      ++p;
      ++t;
    } else if (runElement != TextView::npos) {
      p = runElement + 1;
      t = ++runText;
    } else {
      return false;
    }
  }
  while (p < e.size() && e[p].kind == Element::AnyRun) ++p;
  return p == e.size();
}

}  // namespace qm::dbengine
