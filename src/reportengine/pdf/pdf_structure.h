// The structure tree of a tagged PDF, written as the document grows: an
// element is written when it is closed, so that only the open ones are held
// (with the object numbers of their children), and each page's marked
// content is listed in the parent tree as the page ends. Memory stays flat
// however many pages and rows a report has. The tree decides what each
// element is and numbers it; its body is handed to the file as a record of
// those numbers, put into words on the file's packing stage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "reportengine/pdf/pdf_file.h"

namespace qm::reportengine::pdf {

class StructureTree {
 public:
  // Opens the tree's one top element, a /Document.
  explicit StructureTree(PdfFile& file);

  int DocumentElement() const { return document_; }
  // A new element of the standard type `type` (P, H1, Table, TR, TD...;
  // a name that lasts as long as the tree, such as a literal) as the last
  // child of the open element `parent`; `alt` is a figure's alternative
  // text, `attributes` a dictionary of layout or table attributes (both
  // may be empty). Returns its object number.
  int Open(const char* type, int parent, std::string_view alt = {},
           std::string_view attributes = {});
  // Writes the element; its children must have been closed before.
  void Close(int element);
  // A marked-content identifier on the page `pageId`, whose content
  // belongs to the open element `element`; `type` gets the element's
  // structure type, for the marked-content tag.
  int Mark(int element, int pageId, std::string_view* type);
  // Takes back the element's last mark, the last one on the open page:
  // marked content that turned out to draw nothing.
  void Unmark(int element);
  // An open element without kids leaves the tree, as if never opened (a
  // figure whose image could not be drawn).
  void Discard(int element);
  // Ends the page `pageIndex`: lists which element each of its marks
  // belongs to. Whether it had any (the page then has /StructParents).
  bool EndPage(int pageIndex);
  // Closes the open elements and writes the root and the parent tree;
  // returns the root's object number, for the catalog.
  int Finish();

 private:
  struct Kid {
    int element = 0;  // a child element, or 0 for marked content:
    int mcid = 0;
    int pageId = 0;
  };
  // The record of an element handed to the file, followed by its
  // alternative text, its attributes and its kids, an int each: a child
  // element's number, ~MCID for marked content on the element's page, or
  // 0, MCID, page for marked content on another.
  struct ElementRecord {
    const char* type;  // a literal
    int parent;        // as written: the root's number for the root
    int pageId;
    uint32_t altSize;
    uint32_t attributesSize;
  };
  // Turns the records into bodies: elements, and a page's array of the
  // elements its marks belong to (the element numbers alone). Called on
  // the threads that deflate, several at once, and after the tree is
  // gone: they read nothing but the record, and there is one of each for
  // every tree.
  class Bodies final : public BodyFormat {
   public:
    void Append(std::string_view record, std::string* out) const override;
  };
  class MarkArrays final : public BodyFormat {
   public:
    void Append(std::string_view record, std::string* out) const override;
  };
  struct Element {
    int id = 0;
    std::string_view type;
    int parent = 0;  // 0: the root
    int pageId = 0;  // the page of its first marked content
    std::string alt;
    std::string attributes;
    std::vector<Kid> kids;
  };

  // The open element `id`, or null. The one met last, the one after it (a
  // row's cells in turn) and the last opened are looked at first.
  Element* Find(int id);
  // Hands the element to the file as a record of its numbers.
  void WriteRecord(const Element& e);
  void Forget(Element* element);

  PdfFile& file_;
  static const Bodies bodies_;
  static const MarkArrays markArrays_;
  int root_;
  int document_;
  // The open elements, a dozen or so, in the order they were opened, in
  // the first `openCount_` places (a closed one's place among them has id
  // 0); the places keep what closed elements had allocated, for the next
  // ones (a report opens millions).
  std::vector<Element> open_;
  size_t openCount_ = 0;
  size_t met_ = 0;                               // the place Find found last
  std::vector<int> pageMarks_;                   // by MCID on the open page: its element
  std::vector<std::pair<int, int>> parentTree_;  // page index, array of its marks' elements
};

}  // namespace qm::reportengine::pdf
