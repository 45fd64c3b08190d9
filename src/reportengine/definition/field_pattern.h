// The patterns of the fields the engine fills in (kind=page, documentpage
// and title): "{page}" stands for the number of the page the field is drawn
// on, "{pages}" for the count of pages, "{title}" for the report's title
// line. A page or title field counts the pages of its report, a
// documentpage field those of the whole document.
#pragma once

#include <string>
#include <string_view>

#include "core/text.h"
#include "reportengine/definition/definition.h"

namespace qm::reportengine {

// The caption of such a field when the definition gives none.
const char* DefaultPattern(FieldKind kind);

// The first "{...}" of the pattern that is none of the three, or "".
std::string UnknownPlaceholder(std::string_view pattern);

// Whether the pattern shows the count of pages, which is known only once
// the report (or the document) has ended.
bool ShowsPageCount(TextView pattern);

struct PatternValues {
  int page = 0;
  int pages = 0;
  TextView title;
};

// The pattern with its placeholders filled in; "" when it shows the title
// and there is none, so that an untitled report gets no line of its own.
Text FillPattern(TextView pattern, const PatternValues& values);

}  // namespace qm::reportengine
