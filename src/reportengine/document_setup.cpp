/*
 * Fills the PDF writer's document information from a report definition, falling back to the
 * environment's locale when the definition names no language.
 */
#include "reportengine/document_setup.h"

#include "posix/environment_locale.h"

namespace qm::reportengine {

std::string LanguageOfLocale(const std::string& localeName) {
  std::string tag = localeName.substr(0, localeName.find_first_of(".@"));
  // The cut comes first, so "C.UTF-8" is reduced to "C" and gives "en" too, as does an empty name.
  if (tag.empty() || tag == "C" || tag == "POSIX") return "en";
  for (char& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

DocumentInfo DocumentInfoFor(const Definition& definition) {
  DocumentInfo info;
  info.title = definition.name;
  info.language = definition.document.language.empty()
                      ? LanguageOfLocale(posix::EnvironmentLocaleName("LC_MESSAGES"))
                      : definition.document.language;
  info.archival = definition.document.archival;
  info.tagged = definition.document.tagged;
  return info;
}

}  // namespace qm::reportengine
