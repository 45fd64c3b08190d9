#include "reportengine/pdf/pdf_structure.h"

#include <stdexcept>

#include "reportengine/pdf/pdf_syntax.h"

namespace qm::reportengine::pdf {
namespace {

void AppendReference(std::string* out, int id) {
  AppendInteger(out, id);
  *out += " 0 R";
}

}  // namespace

StructureTree::StructureTree(PdfFile& file) : file_(file), root_(file.NewObject()) {
  document_ = Open("Document", 0);
}

StructureTree::Element* StructureTree::Find(int id) {
  for (size_t i = openCount_; i-- > 0;) {
    if (open_[i].id == id) return &open_[i];
  }
  return nullptr;
}

const StructureTree::Element* StructureTree::Find(int id) const {
  return const_cast<StructureTree*>(this)->Find(id);
}

int StructureTree::Open(const char* type, int parent, std::string alt, std::string attributes) {
  const int id = file_.NewObject();
  if (parent != 0) {
    Element* found = Find(parent);
    if (!found) throw std::logic_error("a structure element under a closed one");
    found->kids.push_back({id, 0, 0});
  }
  if (openCount_ == open_.size()) open_.emplace_back();
  Element& e = open_[openCount_++];
  e.id = id;
  e.type = type;
  e.parent = parent;
  e.pageId = 0;
  e.alt = std::move(alt);
  e.attributes = std::move(attributes);
  e.kids.clear();
  return id;
}

const std::string& StructureTree::TypeOf(int element) const {
  const Element* found = Find(element);
  if (!found) throw std::logic_error("the type of a closed structure element");
  return found->type;
}

int StructureTree::Mark(int element, int pageId) {
  Element* open = Find(element);
  if (!open) throw std::logic_error("marked content of a closed structure element");
  if (open->pageId == 0) open->pageId = pageId;
  const int mcid = static_cast<int>(pageMarks_.size());
  pageMarks_.push_back(element);
  open->kids.push_back({0, mcid, pageId});
  return mcid;
}

// Only what a reader needs: no /Type (it is optional), a lone kid without
// an array.
void StructureTree::AppendBody(const Element& e) {
  body_ = "<</S/";
  body_ += e.type;
  body_ += "/P ";
  AppendReference(&body_, e.parent == 0 ? root_ : e.parent);
  if (e.pageId != 0) {
    body_ += "/Pg ";
    AppendReference(&body_, e.pageId);
  }
  if (!e.alt.empty()) body_ += "/Alt " + TextString(e.alt);
  if (!e.attributes.empty()) body_ += "/A " + e.attributes;
  if (!e.kids.empty()) {
    const bool array = e.kids.size() > 1;
    body_ += array ? "/K[" : "/K ";
    for (size_t i = 0; i < e.kids.size(); ++i) {
      const Kid& kid = e.kids[i];
      if (i > 0) body_.push_back(' ');
      if (kid.element != 0) {
        AppendReference(&body_, kid.element);
      } else if (kid.pageId == e.pageId) {
        AppendInteger(&body_, kid.mcid);
      } else {
        // Marked content on another page than the element's own.
        body_ += "<</Type/MCR/Pg ";
        AppendReference(&body_, kid.pageId);
        body_ += "/MCID ";
        AppendInteger(&body_, kid.mcid);
        body_ += ">>";
      }
    }
    if (array) body_.push_back(']');
  }
  body_ += ">>";
}

void StructureTree::Close(int element) {
  Element* found = Find(element);
  if (!found) return;
  AppendBody(*found);
  file_.WriteObject(element, body_);
  // Its place goes to the last open element; it keeps the allocations.
  Element& last = open_[--openCount_];
  if (found != &last) std::swap(*found, last);
}

bool StructureTree::EndPage(int pageIndex) {
  if (pageMarks_.empty()) return false;
  const int arrayId = file_.NewObject();
  std::string array = "[";
  for (size_t i = 0; i < pageMarks_.size(); ++i) {
    array += i % 10 == 0 ? "\n" : " ";
    AppendReference(&array, pageMarks_[i]);
  }
  array += "]";
  file_.WriteObject(arrayId, array);
  parentTree_.emplace_back(pageIndex, arrayId);
  pageMarks_.clear();
  return true;
}

int StructureTree::Finish() {
  // Children before their parents: the document last.
  while (openCount_ > 1) {
    for (size_t i = 0; i < openCount_; ++i) {
      const Element& e = open_[i];
      if (e.id == document_) continue;
      bool hasOpenKid = false;
      for (const Kid& kid : e.kids) hasOpenKid = hasOpenKid || (kid.element && Find(kid.element));
      if (!hasOpenKid) {
        Close(e.id);
        break;
      }
    }
  }
  Close(document_);
  const int parentTreeId = file_.NewObject();
  std::string nums = "<< /Nums [";
  for (size_t i = 0; i < parentTree_.size(); ++i) {
    nums += i % 5 == 0 ? "\n" : " ";
    AppendInteger(&nums, parentTree_[i].first);
    nums.push_back(' ');
    AppendReference(&nums, parentTree_[i].second);
  }
  nums += "] >>";
  file_.WriteObject(parentTreeId, nums);
  std::string root = "<< /Type /StructTreeRoot /K [";
  AppendReference(&root, document_);
  root += "] /ParentTree ";
  AppendReference(&root, parentTreeId);
  root += " /ParentTreeNextKey ";
  AppendInteger(&root,
                parentTree_.empty() ? 0 : static_cast<int64_t>(parentTree_.back().first) + 1);
  root += " >>";
  file_.WriteObject(root_, root);
  return root_;
}

}  // namespace qm::reportengine::pdf
