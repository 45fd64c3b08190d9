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
  void Print(SectionModel& section, const PageSetup& page,
             std::vector<TextOverflow>* overflows = nullptr);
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

  int Pages() const { return pages_; }
  int Sections() const { return sections_; }

 private:
  void StartPage(const PageSetup& page);

  bool archival_;  // asked for: TextNotes says when it could not be declared
  PdfWriter pdf_;
  std::unique_ptr<DocumentTags> tags_;  // when the document is tagged
  std::FILE* plain_ = nullptr;          // the plain text, when kept
  std::vector<std::string> lines_;      // one section's, reused
  PageSetup page_;                      // the open page's
  bool pageOpen_ = false;
  bool breakPending_ = false;
  int32_t position_ = 0;  // twips below the top margin of the open page
  int pages_ = 0;
  int sections_ = 0;
};

}  // namespace qm::reportengine
