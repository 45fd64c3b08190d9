// The document's language: the definition's, or the user's locale's.
#include "reportengine/document_setup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace qm::reportengine {
namespace {

TEST(DocumentSetup, LocaleNamesBecomeLanguageTags) {
  const std::pair<const char*, const char*> cases[] = {
      {"en_GB.UTF-8", "en-GB"},
      {"de_DE", "de-DE"},
      {"sr_RS@latin", "sr-RS"},
      {"fr", "fr"},
      {"C", "en"},
      {"POSIX", "en"},
      {"C.UTF-8", "en"},
      {"", "en"},
  };
  for (const auto& [locale, tag] : cases) EXPECT_EQ(LanguageOfLocale(locale), tag) << locale;
}

TEST(DocumentSetup, TheDefinitionsLanguageComesBeforeTheLocales) {
  const char* saved = getenv("LC_ALL");
  const std::string before = saved ? saved : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  Definition definition = ParseDefinition("section S height=1\nend\n", "Expenses.rdn");
  const DocumentInfo fromLocale = DocumentInfoFor(definition);
  definition.document.language = "cy-GB";
  definition.document.archival = false;
  const DocumentInfo fromDefinition = DocumentInfoFor(definition);
  if (saved) {
    setenv("LC_ALL", before.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
  EXPECT_EQ(fromLocale.title, "Expenses");
  EXPECT_EQ(fromLocale.language, "de-DE");
  EXPECT_TRUE(fromLocale.archival);
  EXPECT_EQ(fromDefinition.language, "cy-GB");
  EXPECT_FALSE(fromDefinition.archival);
}

}  // namespace
}  // namespace qm::reportengine
