// Reading definition files: what a well-formed file gives, and the message
// every kind of mistake produces.
#include "reportengine/definition/definition.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "core/error.h"
#include "engine_fixture.h"

namespace qm::reportengine {
namespace {

using test::TempFolder;
using namespace std::literals;

std::string Message(const RunTimeError& error) { return ToUtf8(error.Description()); }

TEST(DefinitionFile, ReadsPageSectionsAndFieldsAsWritten) {
  std::string content =
      "\xEF\xBB\xBF# a comment\r\n"
      "; another\r\n"
      "\r\n"
      "page Letter landscape margins=10mm,0,5mm,720\r\n"
      "mail note=\"Your statement is attached.\"\r\n"
      "section Header height=1440\r\n"
      "  field Title top=10 left=20 width=9000 height=360 size=14.5 bold italic "
      "font=\"DejaVu Serif\" align=2 caption=\"Say \\\"hi\\\" # not a comment\"\r\n"
      "\tfield logo kind=image top=0 left=9000 width=1000 height=1000\r\n"
      "  field rule kind=line top=1400 width=10000 pen=10\r\n"
      "  field frame kind=box width=500 height=25.4mm\r\n"
      "end\r\n"
      "section \"Page Footer\" height=0\r\n"
      "end\r\n";
  Definition definition = ParseDefinition(content, "/reports/Sample.rdn");

  EXPECT_EQ(definition.name, "Sample");
  EXPECT_EQ(definition.page.width, 15840);
  EXPECT_EQ(definition.page.height, 12240);
  EXPECT_DOUBLE_EQ(definition.page.widthPoints, 792);
  EXPECT_DOUBLE_EQ(definition.page.heightPoints, 612);
  EXPECT_EQ(definition.page.marginTop, 567);
  EXPECT_EQ(definition.page.marginRight, 0);
  EXPECT_EQ(definition.page.marginBottom, 283);
  EXPECT_EQ(definition.page.marginLeft, 720);
  EXPECT_EQ(definition.mailNote, "Your statement is attached.");

  ASSERT_EQ(definition.sections.size(), 2u);
  const SectionDefinition& header = definition.sections[0];
  EXPECT_EQ(header.name, u"Header");
  EXPECT_EQ(header.height, 1440);
  ASSERT_EQ(header.fields.size(), 4u);

  const FieldDefinition& title = header.fields[0];
  EXPECT_EQ(title.name, u"Title");
  EXPECT_EQ(title.kind, FieldKind::Text);
  EXPECT_EQ(title.top, 10);
  EXPECT_EQ(title.left, 20);
  EXPECT_EQ(title.width, 9000);
  EXPECT_EQ(title.height, 360);
  EXPECT_EQ(title.alignment, Alignment::Center);
  EXPECT_EQ(title.font.family, "DejaVu Serif");
  EXPECT_DOUBLE_EQ(title.font.sizePoints, 14.5);
  EXPECT_TRUE(title.font.bold);
  EXPECT_TRUE(title.font.italic);
  EXPECT_EQ(title.caption, u"Say \"hi\" # not a comment");

  EXPECT_EQ(header.fields[1].kind, FieldKind::Image);
  EXPECT_EQ(header.fields[1].font.family, "DejaVu Sans");  // the default
  EXPECT_FALSE(header.fields[1].font.bold);
  EXPECT_EQ(header.fields[2].kind, FieldKind::Line);
  EXPECT_EQ(header.fields[2].height, 0);
  EXPECT_EQ(header.fields[2].pen, 10);
  EXPECT_EQ(header.fields[3].kind, FieldKind::Box);
  EXPECT_EQ(header.fields[3].height, 1440);

  EXPECT_EQ(definition.sections[1].name, u"Page Footer");
  EXPECT_TRUE(definition.sections[1].fields.empty());
}

TEST(DefinitionFile, SectionsTheEnginePrintsAndFieldsItFillsIn) {
  Definition definition = ParseDefinition(
      "section Body height=100\nend\n"
      "section Headings height=300 repeat\nend\n"
      "section Continued height=300 continued\n"
      "  field t kind=title width=900 height=240\n"
      "end\n"
      "section Foot height=300 pagefooter\n"
      "  field p kind=page width=900 height=240\n"
      "  field d kind=documentpage width=900 height=240 caption=\"Sheet {page}/{pages}\"\n"
      "end\n",
      "S.rdn");
  ASSERT_EQ(definition.sections.size(), 4u);
  EXPECT_EQ(definition.sections[0].repeat, SectionRepeat::None);
  EXPECT_EQ(definition.sections[1].repeat, SectionRepeat::Printed);
  EXPECT_EQ(definition.sections[2].repeat, SectionRepeat::Continued);
  EXPECT_EQ(definition.sections[3].repeat, SectionRepeat::PageFooter);
  const FieldDefinition& title = definition.sections[2].fields[0];
  EXPECT_EQ(title.kind, FieldKind::Title);
  EXPECT_EQ(title.caption, u"{title}");
  const std::vector<FieldDefinition>& foot = definition.sections[3].fields;
  EXPECT_EQ(foot[0].kind, FieldKind::PageNumber);
  EXPECT_EQ(foot[0].caption, u"Page {page} of {pages}");
  EXPECT_EQ(foot[1].kind, FieldKind::DocumentPageNumber);
  EXPECT_EQ(foot[1].caption, u"Sheet {page}/{pages}");
}

TEST(DefinitionFile, TheDocumentLineSaysHowThePdfIsWritten) {
  const Definition plain = ParseDefinition("section S height=100\nend\n", "S.rdn");
  EXPECT_EQ(plain.document.language, "");
  EXPECT_TRUE(plain.document.archival);
  EXPECT_FALSE(plain.document.tagged);
  const Definition set = ParseDefinition(
      "document lang=zh-Hant-TW pdfa=no tagged=yes\nsection S height=100\nend\n", "S.rdn");
  EXPECT_EQ(set.document.language, "zh-Hant-TW");
  EXPECT_FALSE(set.document.archival);
  EXPECT_TRUE(set.document.tagged);
}

TEST(DefinitionFile, SectionsSayWhatTheirPrintsAreInTheStructure) {
  const Definition definition = ParseDefinition(
      "section Header height=100 tag=part heading=Title\n"
      "  field logo kind=image width=10 height=10 alt-from=oCompanyName\n"
      "  field seal kind=image width=10 height=10 alt=\"Company seal\"\n"
      "end\n"
      "section detail height=100 tag=row continue=Notes\nend\n"
      "section Plain height=100\nend\n",
      "S.rdn");
  const SectionTags& header = definition.sections[0].tags;
  EXPECT_EQ(header.role, SectionRole::Part);
  EXPECT_EQ(header.heading, u"Title");
  EXPECT_EQ(definition.sections[0].fields[0].altFrom, u"oCompanyName");
  EXPECT_EQ(definition.sections[0].fields[1].alt, u"Company seal");
  EXPECT_EQ(definition.sections[1].tags.role, SectionRole::Row);
  EXPECT_EQ(definition.sections[1].tags.continues, u"Notes");
  EXPECT_EQ(definition.sections[2].tags.role, SectionRole::Content);
}

TEST(DefinitionFile, DefaultsToA4PortraitWithHalfInchMargins) {
  Definition definition = ParseDefinition("section S height=100\nend\n", "S.rdn");
  EXPECT_EQ(definition.page.width, 11906);
  EXPECT_EQ(definition.page.height, 16838);
  // The paper's own size, not the twips rounded: 210 x 297 mm.
  EXPECT_NEAR(definition.page.widthPoints, 595.2756, 1e-4);
  EXPECT_NEAR(definition.page.heightPoints, 841.8898, 1e-4);
  EXPECT_EQ(definition.page.marginLeft, 720);
  EXPECT_EQ(definition.page.marginBottom, 720);
  EXPECT_EQ(definition.mailNote, "");  // the engine's own
}

struct Malformed {
  std::string_view content;  // may hold a NUL
  const char* expected;      // part of the description, line number included
};

TEST(DefinitionFile, EveryMistakeNamesFileLineAndWhatWasExpected) {
  const Malformed cases[] = {
      {"section Header height=100\n  feild x\nend\n",
       "Bad.rdn line 2: expected 'field NAME' or 'end', found 'feild'"},
      {"page A5\nsection S height=1\nend\n", "Bad.rdn line 1: expected 'A4', 'Letter'"},
      {"page A4 margins=8000\nsection S height=1\nend\n",
       "line 1: expected margins that leave room"},
      {"page A4 margins=1,2,3\nsection S height=1\nend\n",
       "line 1: expected margins=ALL or margins=TOP,RIGHT,BOTTOM,LEFT"},
      {"section S height=1\nend\npage A4\n", "line 3: expected 'page' before the first section"},
      {"page A4\npage A4\nsection S height=1\nend\n", "line 2: expected one 'page' line only"},
      {"sektion S height=1\n",
       "line 1: expected 'page', 'document', 'mail' or 'section NAME', found 'sektion'"},
      {"section S height=1 tag=footer\nend\n",
       "line 1: expected tag=content, part, head, row, total or artifact, found 'footer'"},
      {"section S height=1 heading=\nend\n",
       "line 1: expected 'height=', 'repeat', 'continued', 'pagefooter', 'tag='"},
      {"document lang=en_GB\nsection S height=1\nend\n",
       "line 1: expected lang= a language tag such as en-GB, found 'en_GB'"},
      {"document lang=-GB\nsection S height=1\nend\n", "line 1: expected lang= a language tag"},
      {"document pdfa=maybe\nsection S height=1\nend\n",
       "line 1: expected pdfa=yes or pdfa=no, found 'maybe'"},
      {"document archive\nsection S height=1\nend\n",
       "line 1: expected 'lang=', 'pdfa=' or 'tagged=', found 'archive'"},
      {"document\ndocument\nsection S height=1\nend\n",
       "line 2: expected one 'document' line only"},
      {"section S height=1\nend\ndocument lang=de\n",
       "line 3: expected 'document' before the first section"},
      {"mail note=a\nmail note=b\nsection S height=1\nend\n",
       "line 2: expected one 'mail' line only"},
      {"mail subject=x\nsection S height=1\nend\n", "line 1: expected 'note=', found 'subject=x'"},
      {"mail note=\"\"\nsection S height=1\nend\n",
       "line 1: expected note= the text of the message, found nothing"},
      {"section height=100\nend\n", "line 1: expected 'section NAME', found 'height=100'"},
      {"section S\nend\n", "line 1: expected 'height=' after the section name"},
      {"section S height=abc\nend\n",
       "line 1: expected height= a length in twips or mm, found 'abc'"},
      {"section S height=-5\nend\n", "line 1: expected height= a length in twips or mm"},
      {"section S height=2000000\nend\n", "line 1: expected height= from 0 to 1000000 twips"},
      {"section S height=12.5\nend\n", "line 1: expected height= a length in twips or mm"},
      {"section S height=1 wide\nend\n",
       "line 1: expected 'height=', 'repeat', 'continued', 'pagefooter', 'tag=', 'heading=FIELD' "
       "or 'continue=FIELD' after the section name, found 'wide'"},
      {"section S height=1 repeat pagefooter\nend\n",
       "line 1: expected one of 'repeat', 'continued' or 'pagefooter' for section 'S', found a "
       "second one: 'pagefooter'"},
      {"section S height=1\n field n kind=page width=9 height=9 caption=\"Page {pgae}\"\nend\n",
       "line 2: expected {page}, {pages} or {title} in the caption of field 'n', found '{pgae}'"},
      {"section S height=1\n field n kind=title width=9 height=9 caption=\"{title\"\nend\n",
       "found '{title'"},
      {"section S height=1\n field n kind=documentpage height=9\nend\n",
       "line 2: expected width= and height= greater than 0 for field 'n'"},
      {"page A4 margins=720\nsection F height=8000 pagefooter\nend\n"
       "section C height=7398 continued\nend\n",
       "Bad.rdn line 4: section 'C' brings what the engine prints on a page of its own accord "
       "('repeat', 'continued' and 'pagefooter' sections) to 15398 twips of the 15398 a page "
       "holds inside its margins, leaving no room for the report"},
      {"section S height=1\n field a width=10\nend\n",
       "line 2: expected width= and height= greater than 0 for field 'a'"},
      {"section S height=1\n field a kind=image height=10\nend\n",
       "line 2: expected width= and height= greater than 0"},
      {"section S height=1\n field a width=1 height=1 align=3\nend\n",
       "line 2: expected align=0 (left), 1 (right) or 2 (centred), found '3'"},
      {"section S height=1\n field a kind=circle\nend\n",
       "line 2: expected kind=text, image, line, box, page, documentpage or title, found "
       "'circle'"},
      {"section S height=1\n field a width=1 height=1 size=0\nend\n",
       "line 2: expected size= a font size from 1 to 200 points"},
      {"section S height=1\n field a width=1 height=1 colour=red\nend\n",
       "line 2: expected one of kind=, top="},
      {"section S height=1\n field a width=1 height=1 heavy\nend\n",
       "line 2: expected an attribute such as"},
      {"section S height=1\n field a width=1 height=1 font=\nend\n",
       "line 2: expected font= a font family name"},
      {"section S height=1\n field a width=1 height=1 caption=\"open\nend\n",
       "line 2: expected a closing '\"'"},
      {"section S height=1\n field\nend\n", "line 2: expected 'field NAME'"},
      {"section S height=1\n field a width=1 height=1\n field A width=1 height=1\nend\n",
       "line 3: field 'A' is defined twice in section 'S'"},
      {"section S height=1\nend\nsection s height=5\nend\n",
       "line 3: section 's' is defined twice"},
      {"# only a comment\n\nsection S height=1\n field a width=1 height=1\n",
       "expected 'end' of section 'S' (begun on line 3), found the end of the file"},
      {"", "Bad.rdn line 1: expected at least one 'section NAME'"},
      // Bytes that are not text, on the line that holds them.
      {"section S height=1\n field a width=1 height=1 caption=\"a\0b\"\nend\n"sv,
       "line 2: expected text, found a NUL byte at column 37"},
      {"section S\xFF height=1\nend\n",
       "line 1: expected UTF-8 text, found the byte 0xFF at column 10"},
      {"section S height=1\n\n field a width=1 height=1 caption=\xC0\x80\nend\n",
       "line 3: expected UTF-8 text, found the byte 0xC0"},  // an overlong NUL
      {"section S height=1\n field a width=1 height=1 caption=\xED\xA0\x80\nend\n",
       "line 2: expected UTF-8 text, found the byte 0xED"},  // a surrogate
      {"section S height=1\n field a width=1 height=1 caption=\xE2\x82\nend\n",
       "line 2: expected UTF-8 text, found the byte 0xE2"},  // cut short
      {"\xFF\xFEs\0e\0"sv, "line 1: expected UTF-8 text, found UTF-16"},
      // Values no page can hold, on the line of the value.
      {"section S height=1\n field a left=900000 width=100 height=240\nend\n",
       "line 2: field 'a' ends 900100 twips right of the left margin (left=900000 width=100), "
       "past the edge of the page, which is 11186 twips from that margin"},
      {"page A4 landscape\nsection S height=1\n field a kind=line left=16000 width=200\nend\n",
       "line 3: field 'a' ends 16200 twips right of the left margin"},
      {"section S height=1\n field a top=16000 width=100 height=240\nend\n",
       "line 2: field 'a' ends 16240 twips below the top of its section (top=16000 height=240), "
       "past the bottom of any page, which is 16118 twips below the top margin"},
      {"section S height=15399\nend\n",
       "line 1: section 'S' is 15399 twips high, more than a page holds inside its margins "
       "(15398)"},
      {"section S height=1\n field a kind=box\nend\n",
       "line 2: expected width= or height= greater than 0 for field 'a': a line or box of no "
       "size draws nothing"},
      {"section S height=1\n field a width=1 height=1 size=10000\nend\n",
       "line 2: expected size= a font size from 1 to 200 points, found '10000'"},
      {"section S height=1\n field a width=1 height=1 size=-3\nend\n",
       "line 2: expected size= a font size from 1 to 200 points, found '-3'"},
      {"section S height=1\n field a width=-100 height=1\nend\n",
       "line 2: expected width= a length in twips or mm, found '-100'"},
      {"section S height=1\n field a width=-2mm height=1\nend\n",
       "line 2: expected width= from 0 to 1000000 twips, found '-2mm'"},
  };
  for (const Malformed& bad : cases) {
    SCOPED_TRACE(bad.content);
    try {
      ParseDefinition(bad.content, "/somewhere/Bad.rdn");
      ADD_FAILURE() << "accepted";
    } catch (const RunTimeError& error) {
      EXPECT_NE(Message(error).find(bad.expected), std::string::npos) << Message(error);
      EXPECT_EQ(Message(error).rfind("/somewhere/Bad.rdn line ", 0), 0u) << Message(error);
      EXPECT_EQ(error.Number(), engine_err::kDefinition);
      EXPECT_EQ(error.Source(), kEngineSource);
    }
  }
}

// What stands in a definition's place is refused at once: a pipe nobody
// writes to would block the reader forever, a device would never end.
TEST(DefinitionFile, AnythingButAnOrdinaryFileIsRefusedNamingPathAndWhatItIs) {
  TempFolder folder;
  const std::string fifo = folder.Path("Pipe.rdn");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> links[] = {
      {"Zero.rdn", "/dev/zero"}, {"Dangling.rdn", "nowhere.rdn"}, {"Loop.rdn", "Loop.rdn"}};
  for (const auto& [name, target] : links)
    ASSERT_EQ(symlink(target.c_str(), folder.Path(name).c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {folder.Path("Absent.rdn"), "No such file or directory"},
      {folder.Path(), "it is a folder, not an ordinary file"},
      {fifo, "it is a named pipe (FIFO), not an ordinary file"},
      {folder.Path("Zero.rdn"), "it is a character device, not an ordinary file"},
      {folder.Path("Dangling.rdn"),
       "it is a symbolic link to 'nowhere.rdn', which does not exist, not an ordinary file"},
      {folder.Path("Loop.rdn"), "it is a loop of symbolic links, not an ordinary file"},
  };
  for (const auto& [path, why] : cases) {
    SCOPED_TRACE(path);
    try {
      LoadDefinitionFile(path);
      ADD_FAILURE() << "accepted";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(Message(error), "cannot read report definition " + path + ": " + why);
      EXPECT_EQ(error.Number(), engine_err::kDefinition);
      EXPECT_EQ(error.Source(), kEngineSource);
    }
  }
}

// Every line is checked whole: text in any script, and the replacement
// character written out, are text.
TEST(DefinitionFile, TextInAnyScriptIsTaken) {
  Definition definition = ParseDefinition(
      "section \xC3\x9C"
      "bersicht height=1\n"
      "  field a width=1 height=1 caption=\"\xE2\x82\xAC \xF0\x9F\x8F\xA0 \xEF\xBF\xBD\"\n"
      "end\n",
      "Utf8.rdn");
  ASSERT_EQ(definition.sections.size(), 1u);
  EXPECT_EQ(definition.sections[0].name, u"\u00DCbersicht");
  EXPECT_EQ(definition.sections[0].fields[0].caption, u"\u20AC \U0001F3E0 \uFFFD");
  EXPECT_EQ(definition.sections[0].line, 1u);
  EXPECT_EQ(definition.sections[0].fields[0].line, 2u);
  EXPECT_EQ(definition.file, "Utf8.rdn");
}

// A field may reach into the right and bottom margins, up to the paper's
// edge, and a section may be as high as the page inside its margins.
TEST(DefinitionFile, FieldsUpToThePapersEdgeAreTaken) {
  Definition definition = ParseDefinition(
      "page A4 portrait margins=720\n"
      "section S height=15398\n"
      "  field edge left=11086 width=100 top=16018 height=100\n"
      "  field rule kind=line width=11186\n"
      "end\n",
      "Edge.rdn");
  ASSERT_EQ(definition.sections[0].fields.size(), 2u);
  EXPECT_EQ(definition.sections[0].fields[0].left + definition.sections[0].fields[0].width,
            definition.page.width - definition.page.marginLeft);
}

// The documented example is a working expense report layout.
TEST(DefinitionFile, TheDocumentedExampleHasWhatTheExpenseReportNeeds) {
  std::string doc = test::ReadFile(std::string(QM_SOURCE_DIR) + "/docs/definition-format.md");
  size_t start = doc.find("## An example\n\n```\n");
  ASSERT_NE(start, std::string::npos);
  start = doc.find('\n', doc.find("```", start)) + 1;
  Definition example =
      ParseDefinition(doc.substr(start, doc.find("```", start) - start), "definition-format.md");
  struct Needed {
    const char16_t* section;
    std::vector<const char16_t*> fields;
  };
  const Needed needed[] = {
      {u"Header", {u"Title", u"DateRange", u"reportlogo", u"Square"}},
      {u"PageHeader", {}},
      {u"detail", {u"date", u"amount", u"group", u"Reference", u"Payee", u"Notes"}},
      {u"ReportFooter", {u"Reporttotal"}}};
  for (const Needed& need : needed) {
    auto section = std::find_if(example.sections.begin(), example.sections.end(),
                                [&](const auto& s) { return s.name == need.section; });
    ASSERT_NE(section, example.sections.end()) << ToUtf8(need.section);
    for (const char16_t* field : need.fields) {
      EXPECT_TRUE(std::any_of(section->fields.begin(), section->fields.end(), [&](const auto& f) {
        return f.name == field;
      })) << ToUtf8(field);
    }
  }
}

}  // namespace
}  // namespace qm::reportengine
