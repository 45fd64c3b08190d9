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
//
// The work is split between two threads of a run. PageFlow, on the
// component's thread, decides where each section goes and takes the prints
// of the sections the engine prints itself as they are at that moment;
// PageFrame, where the pages are drawn, draws those prints and fills in the
// numbers. Neither reads the other's sections.
#pragma once

#include <memory>
#include <vector>

#include "reportengine/definition/definition.h"
#include "reportengine/document_tags.h"
#include "reportengine/pdf/pdf_writer.h"
#include "reportengine/report_model.h"
#include "reportengine/section_render.h"

namespace qm::reportengine {

// What the page flow decided for one section the program prints: where it
// goes, and what the engine prints around it.
struct PageTurn {
  bool endsPage = false;      // the open page ends first, with `footers`
  bool beginsReport = false;  // the section begins a report, titled `title`
  bool startsPage = false;    // the section begins a page, below `heads`
  int32_t top = 0;            // the section's place: twips below the top margin
  Text title;
  std::vector<PrintedSection> footers;
  std::vector<PrintedSection> heads;  // none on a report's first page
};

// Where the sections go: one below the other down the page, above its
// footers, and a section that does not fit the rest of a page that holds a
// printed section (or follows NewPage) at the top of the next one, below
// what the report repeats there.
class PageFlow {
 public:
  // The layout's sections, among them those the engine prints itself.
  void UseSections(std::vector<std::shared_ptr<SectionModel>> sections);
  // Places `section`, printed next on pages set up as `page` (which a new
  // page takes), and takes the prints the engine draws around it.
  void Place(SectionModel& section, const PageSetup& page, PageTurn* turn);
  // The next section starts a new page and a new report; nothing when no
  // page is open.
  void Break() { breakPending_ = open_; }
  // The document ends: the open page's footers into `turn`, false (and
  // nothing taken) when no page is open.
  bool Close(PageTurn* turn);
  int Pages() const { return pages_; }

 private:
  int32_t FooterHeight() const;
  // Prints of the sections the report repeats at the top of a page that
  // it continues on; gives their height.
  int32_t TakeHeads(std::vector<PrintedSection>* heads);
  void TakeFooters(PageTurn* turn);

  std::vector<std::shared_ptr<SectionModel>> sections_;
  std::vector<SectionModel*> top_;      // 'repeat' and 'continued', in their order
  std::vector<bool> printed_;           // by top_: printed in the report
  std::vector<SectionModel*> footers_;  // 'pagefooter', in their order
  PageSetup page_;                      // the open page's
  bool open_ = false;
  bool holdsPrinted_ = false;  // the open page holds a section the program printed
  bool breakPending_ = false;
  int32_t position_ = 0;  // twips below the top margin of the open page
  int pages_ = 0;
  int reportPage_ = 0;  // the open page's number in its report
  int placed_ = 0;      // sections placed
};

class PageFrame {
 public:
  explicit PageFrame(PdfWriter& pdf);
  PageFrame(const PageFrame&) = delete;
  PageFrame& operator=(const PageFrame&) = delete;

  // The structure of a tagged document, in which what the frame draws is
  // decoration.
  void UseTags(DocumentTags* tags) { tags_ = tags; }

  // A report titled `title` begins, on the next page: the report before it
  // has ended, and its fields waiting for its count of pages are drawn.
  void BeginReport(const Text& title, std::vector<TextOverflow>* overflows);
  // A page of `page`'s setup has begun: the report's bookmark on its first
  // page, `heads` one below the other at the top of any other.
  void StartPage(const PageSetup& page, const std::vector<PrintedSection>& heads,
                 std::vector<TextOverflow>* overflows);
  // The open page ends: `footers` are drawn at its foot.
  void EndPage(const std::vector<PrintedSection>& footers, std::vector<TextOverflow>* overflows);
  // What the program's sections show in their page and title fields.
  const PageContext& Context() const { return context_; }
  // The document ends, its last page too: every field still waiting is
  // drawn.
  void Finish(std::vector<TextOverflow>* overflows);

 private:
  // A field drawn later, as the form `form`, with a count of pages.
  struct Waiting {
    int form = 0;
    PrintedSection section;  // the print it belongs to
    size_t field = 0;        // its position there
    SectionPlace place;
    double pageWidth = 0;  // points
    double pageHeight = 0;
    int page = 0;       // the page's number, in the report or the document
    size_t report = 0;  // which report's title it shows
  };

  void Defer(const PrintedSection& section, size_t field, const SectionPlace& place);
  void DrawWaiting(std::vector<Waiting>& waiting, int pages, std::vector<TextOverflow>* overflows);
  int32_t Draw(const PrintedSection& section, int32_t top, std::vector<TextOverflow>* overflows);

  PdfWriter& pdf_;
  DocumentTags* tags_ = nullptr;
  PageSetup page_;      // the open page's
  int reportPage_ = 0;  // the open page's numbers
  int documentPage_ = 0;
  std::vector<Text> titles_;  // of each report begun
  PageContext context_;
  std::vector<Waiting> waitingForReport_;
  std::vector<Waiting> waitingForDocument_;
};

}  // namespace qm::reportengine
