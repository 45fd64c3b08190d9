// A streaming PDF writer: each page's content is deflated and written as
// soon as the page ends, fonts are embedded once per document as subsets
// (CID fonts, Identity-H, with a ToUnicode map), images once per document.
// Coordinates are points from the page's top-left corner.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "reportengine/text/font.h"

namespace qm::reportengine {

struct DocumentInfo {
  std::string title;
  std::string producer = "Quillmoor";
  // The language of the document's text (BCP 47: "en-GB"); none when empty.
  std::string language;
  // Declare the file PDF/A-2u (XMP identification, sRGB output intent)
  // when it meets every requirement; false for the smallest file.
  bool archival = true;
  // Write a structure tree: the caller marks what it draws (OpenElement,
  // BeginContent, BeginArtifact).
  bool tagged = false;
};

class PdfWriter {
 public:
  // Writes into the open, empty file `descriptor`, which stays the
  // caller's to name; failures name `shownAs`.
  PdfWriter(int descriptor, const std::string& shownAs, DocumentInfo info);
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  void BeginPage(double widthPoints, double heightPoints);
  // One line of text with its left end at x and its baseline at y. Plain
  // text is placed with the font's advance table; other text is laid out
  // (shaped, with fallback fonts, in display order) as Font::Width measures
  // it, and its runs carry their characters for text extraction.
  void DrawText(const std::shared_ptr<const Font>& font, double sizePoints, double x,
                double baselineY, TextView text);
  // Characters drawn as the missing-glyph box because no installed font
  // has them, in the order first met; whether control characters were left
  // out of the texts drawn.
  const std::vector<char32_t>& MissingCharacters() const;
  bool DroppedControls() const;
  void DrawLine(double x1, double y1, double x2, double y2, double lineWidth);
  void DrawRect(double x, double y, double width, double height, double lineWidth, bool fill,
                double fillGray = 0.9);
  // An image file (BMP, PNG, JPEG), embedded on first use and referenced
  // after; false (and nothing drawn) when the file is missing or unreadable.
  // Scaled to fit the box, keeping its proportions, centred.
  bool DrawImage(const std::string& path, double x, double y, double width, double height);
  void EndPage();

  // A form: drawing that a page shows by reference and that is written
  // when what it shows is known, which may be after the page (a count of
  // pages, known only at the end). Its coordinates are the page's.
  int ReserveForm();
  // Shows the form on the open page.
  void ShowForm(int form);
  // Drawing goes into the form, on a canvas the size of the pages that
  // show it, until EndForm; no page may be open meanwhile.
  void BeginForm(int form, double widthPoints, double heightPoints);
  void EndForm();

  // An entry of the document's outline that opens the open page at its
  // top. The outline is written only when it has more than one entry; the
  // document then opens with it shown.
  void AddBookmark(const std::string& title);

  // The structure of a tagged document. An element of a standard type
  // ("Sect", "H1", "P", "Figure", "Table", "TR", "TD"...: a name that lasts
  // as long as the writer, such as a literal) is the last child of the
  // open element `parent` (0: the document) and is written
  // when it is closed; `alt` is a figure's alternative text, `attributes`
  // a dictionary of its attributes. What is drawn between BeginContent and
  // EndMarked belongs to the element; what is drawn between BeginArtifact
  // and EndMarked is decoration (rules, boxes, repeated headings). In an
  // untagged document these do nothing (OpenElement gives 0).
  int OpenElement(const char* type, int parent, std::string_view alt = {},
                  std::string_view attributes = {});
  void CloseElement(int element);
  void BeginContent(int element);
  void BeginArtifact();
  // False when nothing was drawn since BeginContent or BeginArtifact: the
  // sequence is then taken back, out of the page and the tree.
  bool EndMarked();
  // An open element that got no content (a figure whose image file is
  // missing) leaves the tree; it must have no children.
  void DiscardElement(int element);

  // Writes fonts, images, the page tree, the information dictionary, the
  // metadata and the cross-reference table to the file.
  void Finish();
  // After Finish: whether the file was declared PDF/A-2u. An archival file
  // is not declared when a glyph drawn does not read back as a character
  // (the missing-glyph box).
  bool DeclaredArchival() const;
  // After Finish: whether the file was declared PDF/UA-1: tagged, with a
  // title and a language, everything drawn on its pages marked as content
  // or decoration, every glyph reading back as a character.
  bool DeclaredAccessible() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qm::reportengine
