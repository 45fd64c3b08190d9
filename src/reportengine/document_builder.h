// One document being printed: printed sections laid out into pages and
// streamed to a PDF page by page, with a plain-text rendering, when one is
// kept, streamed to an anonymous temporary file, so that memory stays flat
// however long the report runs.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "reportengine/document_tags.h"
#include "reportengine/engine_errors.h"
#include "reportengine/pdf/pdf_writer.h"
#include "reportengine/report_model.h"
#include "reportengine/section_render.h"

namespace qm::reportengine {

// Where printed sections go: one below the other down the page, and a
// section that does not fit the rest of the page (or follows a page break)
// at the top of the next one. The layout follows it, and so does the count
// of pages the run shows while the layout is still behind.
class PageFlow {
 public:
  struct Placement {
    bool endsPage = false;    // the open page ends first
    bool startsPage = false;  // the section begins a page
    int32_t top = 0;          // twips below the page's top margin
  };
  // The place of the next section, `height` twips high, on pages set up as
  // `page` (which a new page takes).
  Placement Place(int32_t height, const PageSetup& page);
  // The next section starts a new page; nothing when no page is open.
  void Break() { breakPending_ = open_; }
  // The open page ends: the next section starts a new one.
  bool Close();
  const PageSetup& Page() const { return page_; }
  int Pages() const { return pages_; }

 private:
  PageSetup page_;  // the open page's
  bool open_ = false;
  bool breakPending_ = false;
  int32_t position_ = 0;  // twips below the top margin of the open page
  int pages_ = 0;
};

class DocumentBuilder {
 public:
  // Writes the PDF into the open, empty file `pdf`, whose name is the
  // caller's business; failures name `shownAs`. Only a document that keeps
  // its plain text renders one: no other delivery reads it.
  DocumentBuilder(int pdf, const std::string& shownAs, DocumentInfo info,
                  bool keepPlainText = true);
  ~DocumentBuilder();
  DocumentBuilder(const DocumentBuilder&) = delete;
  DocumentBuilder& operator=(const DocumentBuilder&) = delete;

  // Appends the section at the current position; a section that does not
  // fit the rest of the page starts the next one (a section taller than a
  // whole page gets a page of its own and is cut at its foot). Texts that
  // did not fit their fields are added to `overflows`.
  void Print(const PrintedSection& section, const PageSetup& page,
             std::vector<TextOverflow>* overflows = nullptr);
  // The section as it is now.
  void Print(SectionModel& section, const PageSetup& page,
             std::vector<TextOverflow>* overflows = nullptr) {
    Print(section.Printed(), page, overflows);
  }
  // The next section starts a new page; nothing when the page is empty.
  void BreakPage();
  // Ends the last page and closes the PDF.
  void Finish();
  // What the reader should know about the texts drawn: characters no
  // installed font has, control characters left out, an archival file
  // that could not be declared so (none when nothing).
  std::vector<std::string> TextNotes() const;
  // The plain-text rendering written so far ("" when none is kept).
  std::string PlainText();
  bool KeepsPlainText() const { return plain_ != nullptr; }

  int Pages() const { return flow_.Pages(); }
  int Sections() const { return sections_; }

 private:
  bool archival_;  // asked for: TextNotes says when it could not be declared
  PdfWriter pdf_;
  std::unique_ptr<DocumentTags> tags_;  // when the document is tagged
  std::FILE* plain_ = nullptr;          // the plain text, when kept
  std::vector<std::string> lines_;      // one section's, reused
  PageFlow flow_;
  int sections_ = 0;
};

}  // namespace qm::reportengine
