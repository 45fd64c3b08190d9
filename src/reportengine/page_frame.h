// The engine's own work at a page break: what it prints on a page besides
// the program's sections, and the numbers it fills in.
//
// A report (one property's, in the expense report) begins with the first
// section of a document and with the first section printed after NewPage.
// Every page ends with the definition's 'pagefooter' sections; a page that
// a report continues on (one the engine starts because the next section
// does not fit) begins with the report's 'continued' sections and the
// 'repeat' sections it has printed, in the order of the definition. A
// report's first page carries its bookmark.
//
// Page numbers count within the report and within the document. A field
// that shows a count of pages is drawn as a form, shown where the field is
// and written once the report (or the document) has ended, so that no page
// waits for it: what waits is a few numbers a page.
#pragma once

#include <memory>
#include <vector>

#include "reportengine/definition/definition.h"
#include "reportengine/document_tags.h"
#include "reportengine/pdf/pdf_writer.h"
#include "reportengine/report_model.h"
#include "reportengine/section_render.h"

namespace qm::reportengine {

class PageFrame {
 public:
  explicit PageFrame(PdfWriter& pdf);
  PageFrame(const PageFrame&) = delete;
  PageFrame& operator=(const PageFrame&) = delete;

  // The layout's sections. They live as long as the frame, so that a field
  // waiting for its count of pages is still there when it is drawn.
  void UseSections(std::vector<std::shared_ptr<SectionModel>> sections);
  // The structure of a tagged document, in which what the frame draws is
  // decoration.
  void UseTags(DocumentTags* tags) { tags_ = tags; }
  // The height the page footers take at the foot of every page.
  int32_t FooterHeight() const;

  // A report begins with `first`, on the next page: the report before it
  // has ended, and its fields waiting for its count of pages are drawn.
  void BeginReport(const SectionModel& first, std::vector<TextOverflow>* overflows);
  // A page of `page`'s setup has begun: the report's bookmark on its first
  // page, the repeated sections at the top of any other. Gives the height
  // drawn at the top.
  int32_t StartPage(const PageSetup& page, std::vector<TextOverflow>* overflows);
  // The open page ends: its footers are drawn.
  void EndPage(std::vector<TextOverflow>* overflows);
  // The program printed `section` on the open page.
  void Printed(const SectionModel& section);
  // What the program's sections show in their page and title fields.
  const PageContext& Context() const { return context_; }
  // The document ends, its last page too: every field still waiting is
  // drawn.
  void Finish(std::vector<TextOverflow>* overflows);

 private:
  // A field drawn later, as the form `form`, with a count of pages.
  struct Waiting {
    int form = 0;
    const SectionModel* section = nullptr;
    FieldModel* field = nullptr;
    SectionPlace place;
    double pageWidth = 0;  // points
    double pageHeight = 0;
    int page = 0;       // the page's number, in the report or the document
    size_t report = 0;  // which report's title it shows
  };

  void Defer(const SectionModel& section, FieldModel& field, const SectionPlace& place);
  void DrawWaiting(std::vector<Waiting>& waiting, int pages, std::vector<TextOverflow>* overflows);
  int32_t Draw(SectionModel& section, int32_t top, std::vector<TextOverflow>* overflows);

  PdfWriter& pdf_;
  DocumentTags* tags_ = nullptr;
  std::vector<std::shared_ptr<SectionModel>> sections_;
  std::vector<SectionModel*> top_;      // 'repeat' and 'continued', in their order
  std::vector<bool> printed_;           // by top_: printed in the report
  std::vector<SectionModel*> footers_;  // 'pagefooter', in their order
  PageSetup page_;                      // the open page's
  int reportPage_ = 0;                  // the open page's numbers
  int documentPage_ = 0;
  std::vector<Text> titles_;  // of each report begun
  PageContext context_;
  std::vector<Waiting> waitingForReport_;
  std::vector<Waiting> waitingForDocument_;
};

}  // namespace qm::reportengine
