// What a definition says about the PDF as a whole: its title, language and
// whether it is archival, for the writer.
#pragma once

#include <string>

#include "reportengine/definition/definition.h"
#include "reportengine/pdf/pdf_writer.h"

namespace qm::reportengine {

// The writer's document information for a report of `definition`: titled
// by the definition's name, in the definition's language or else the
// user's (LC_ALL, LC_MESSAGES, LANG).
DocumentInfo DocumentInfoFor(const Definition& definition);

// A locale name as a language tag: "en_GB.UTF-8" gives "en-GB",
// "sr_RS@latin" "sr-RS"; the C and POSIX locales, whose texts are the
// program's English ones, give "en".
std::string LanguageOfLocale(const std::string& localeName);

}  // namespace qm::reportengine
