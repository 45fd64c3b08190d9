// The plain-text rendering of a document (the body of target 7's message):
// one line per printed line, fields left to right.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "reportengine/delivery/pending_file.h"
#include "reportengine/document_builder.h"

namespace qm::reportengine {
namespace {

// Declared right to left, and with a wrapped note, on purpose.
Definition PlainDefinition() {
  return ParseDefinition(
      "section detail height=480\n"
      "  field Notes top=0 left=4000 width=1100 height=480\n"
      "  field amount top=0 left=2000 width=1200 height=240 align=1\n"
      "  field date top=0 left=0 width=1400 height=240 size=8\n"
      "  field logo kind=image top=0 left=6000 width=500 height=500 caption=\"/no/such.bmp\"\n"
      "end\n",
      "Plain.rdn");
}

TEST(PlainText, PrintedLinesReadLeftToRightAndTopToBottom) {
  test::TempFolder folder;
  Definition definition = PlainDefinition();
  SectionModel detail(definition.sections[0]);
  detail.Field(Variant(u"date"))->SetText(u"1/5/2024");
  detail.Field(Variant(u"amount"))->SetText(u"120.50");
  detail.Field(Variant(u"Notes"))->SetText(u"gutter repair");
  PendingFile file(folder.Path(), "plain");
  DocumentBuilder document(file.Descriptor(), "plain", DocumentInfo{"Plain"});
  document.Print(detail, definition.page);
  detail.ClearFields();
  document.Print(detail, definition.page);  // nothing visible: no line
  detail.Field(Variant(u"Notes"))->SetText(u"second");
  document.Print(detail, definition.page);
  document.Finish();

  EXPECT_EQ(document.PlainText(), "1/5/2024\t120.50\tgutter\nrepair\nsecond\n");
  EXPECT_EQ(document.Sections(), 3);
  EXPECT_EQ(document.Pages(), 1);
}

// A document for any other delivery renders no text but draws the same.
TEST(PlainText, OnlyADocumentThatKeepsItRendersIt) {
  test::TempFolder folder;
  Definition definition = PlainDefinition();
  SectionModel detail(definition.sections[0]);
  detail.Field(Variant(u"date"))->SetText(u"1/5/2024");
  detail.Field(Variant(u"Notes"))->SetText(u"gutter repair");
  PendingFile file(folder.Path(), "none");
  DocumentBuilder document(file.Descriptor(), "none", DocumentInfo{"Plain"}, false);
  EXPECT_FALSE(document.KeepsPlainText());
  document.Print(detail, definition.page);
  document.Finish();
  EXPECT_EQ(document.PlainText(), "");
  EXPECT_EQ(document.Sections(), 1);
  file.PublishAs("none.pdf");
  const std::string text = test::PdfText(file.Path(), false);
  EXPECT_NE(text.find("1/5/2024"), std::string::npos) << text;
  EXPECT_NE(text.find("gutter"), std::string::npos) << text;
}

}  // namespace
}  // namespace qm::reportengine
