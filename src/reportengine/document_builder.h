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
#include "reportengine/page_frame.h"
#include "reportengine/pdf/pdf_writer.h"
#include "reportengine/report_model.h"
#include "reportengine/section_render.h"

namespace qm::reportengine {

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

  // The layout's sections, among them those the engine prints itself at a
  // page break (page_frame.h).
  void UseSections(std::vector<std::shared_ptr<SectionModel>> sections);
  // Appends the section at the current position; a section that does not
  // fit the rest of the page (above its footers) starts the next one, a
  // continuation page (a section taller than a whole page gets a page of
  // its own and is cut at its foot). Texts that did not fit their fields
  // are added to `overflows`.
  void Print(SectionModel& section, const PageSetup& page,
             std::vector<TextOverflow>* overflows = nullptr);
  // The next section starts a new page and a new report; nothing when the
  // page is empty.
  void BreakPage() { flow_.Break(); }
  // Ends the last page, draws what waited for the counts of pages, and
  // closes the PDF.
  void Finish(std::vector<TextOverflow>* overflows = nullptr);

  // The same steps with the page flow run elsewhere (layout_stage.h): lays
  // out the print `section` where `turn` places it, on pages set up as
  // `page`, with what the engine prints around it.
  void LayOut(const PrintedSection& section, const PageSetup& page, const PageTurn& turn,
              std::vector<TextOverflow>* overflows);
  // The open page ends with `footers` (PageFlow::Close), before Finish.
  void EndPage(const std::vector<PrintedSection>& footers, std::vector<TextOverflow>* overflows);

  // What the reader should know about the texts drawn: characters no
  // installed font has, control characters left out, an archival file
  // that could not be declared so (none when nothing).
  std::vector<std::string> TextNotes() const;
  // The plain-text rendering written so far ("" when none is kept).
  std::string PlainText();
  bool KeepsPlainText() const { return plain_ != nullptr; }

  int Pages() const { return pages_; }
  int Sections() const { return sections_; }

 private:
  bool archival_;  // asked for: TextNotes says when it could not be declared
  PdfWriter pdf_;
  PageFrame frame_{pdf_};
  std::unique_ptr<DocumentTags> tags_;  // when the document is tagged
  std::FILE* plain_ = nullptr;          // the plain text, when kept
  std::vector<std::string> lines_;      // one section's, reused
  PageSetup page_;                      // the open page's
  // Print's and Finish's page flow, and their buffers.
  PageFlow flow_;
  PrintedSection printed_;
  PageTurn turn_;
  int pages_ = 0;
  int sections_ = 0;
};

}  // namespace qm::reportengine
