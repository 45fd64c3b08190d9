#include "reportengine/definition/field_pattern.h"

namespace qm::reportengine {

namespace {

constexpr TextView kPage = u"{page}";
constexpr TextView kPages = u"{pages}";
constexpr TextView kTitle = u"{title}";

Text Number(int value) { return FromUtf8(std::to_string(value)); }

}  // namespace

const char* DefaultPattern(FieldKind kind) {
  return kind == FieldKind::Title ? "{title}" : "Page {page} of {pages}";
}

std::string UnknownPlaceholder(std::string_view pattern) {
  for (size_t open = pattern.find('{'); open != std::string_view::npos;
       open = pattern.find('{', open + 1)) {
    const size_t close = pattern.find('}', open);
    const std::string_view word =
        pattern.substr(open, close == std::string_view::npos ? close : close - open + 1);
    if (word != "{page}" && word != "{pages}" && word != "{title}") return std::string(word);
  }
  return "";
}

bool ShowsPageCount(TextView pattern) { return pattern.find(kPages) != TextView::npos; }

Text FillPattern(TextView pattern, const PatternValues& values) {
  Text filled;
  filled.reserve(pattern.size() + 8);
  size_t at = 0;
  while (at < pattern.size()) {
    const TextView rest = pattern.substr(at);
    if (rest.starts_with(kPages)) {
      filled += Number(values.pages);
      at += kPages.size();
    } else if (rest.starts_with(kPage)) {
      filled += Number(values.page);
      at += kPage.size();
    } else if (rest.starts_with(kTitle)) {
      if (values.title.empty()) return Text();
      filled += values.title;
      at += kTitle.size();
    } else {
      filled.push_back(pattern[at++]);
    }
  }
  return filled;
}

}  // namespace qm::reportengine
