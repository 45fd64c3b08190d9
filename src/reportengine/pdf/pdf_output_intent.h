// The colour the pages are meant for: an sRGB output intent with its ICC
// profile, which an archival file needs for its device colours (the gray of
// text and rules, the RGB of the logo).
#pragma once

#include <string_view>

#include "reportengine/pdf/pdf_file.h"

namespace qm::reportengine::pdf {

// The sRGB profile built into the program (from Debian's icc-profiles-free).
std::string_view SrgbProfile();

// Writes the profile and the output intent dictionary; returns the
// dictionary's object number, for the catalog's /OutputIntents.
int WriteSrgbOutputIntent(PdfFile& file);

}  // namespace qm::reportengine::pdf
